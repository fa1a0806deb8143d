// One asynchronous POST as an object that its own handlers keep alive: resolve,
// connect, write, read, and again for every redirection, all on one strand of the
// caller's io_context and under one timer.

#include <boost/asio/error.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include <memory>
#include <utility>
#include <vector>

#include "graph/util/concat.hpp"
#include "graph/util/name_lookup.hpp"
#include "graph/xmlrpc/detail/http_route.hpp"
#include "graph/xmlrpc/http_client.hpp"

namespace graph::xmlrpc {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// Owned by the handlers it has pending (shared_from_this); every handler runs on the
// strand, so the members need no lock. Once `done_` has been handed its outcome,
// later completions (aborted by the close) change nothing.
class PostOperation : public std::enable_shared_from_this<PostOperation> {
 public:
  PostOperation(asio::io_context& io, detail::PostRoute route, std::string body, HttpDone done)
      : io_(io),
        strand_(asio::make_strand(io)),
        socket_(strand_),
        timer_(strand_),
        route_(std::move(route)),
        body_(std::move(body)),
        done_(std::move(done)) {}
  PostOperation(const PostOperation&) = delete;
  PostOperation& operator=(const PostOperation&) = delete;

  void start(std::optional<std::chrono::milliseconds> time_limit) {
    asio::post(strand_, [self = shared_from_this(), time_limit] {
      if (time_limit) self->arm_timer(*time_limit);
      self->do_resolve();
    });
  }

 private:
  void arm_timer(std::chrono::milliseconds limit) {
    timer_.expires_after(limit);
    timer_.async_wait([self = shared_from_this(), limit](const error_code& ec) {
      if (ec || self->finished()) return;
      self->finish(std::unexpected(self->route_.failed(util::concat(kNoReplyWithin, limit.count(), " ms"))));
    });
  }

  void do_resolve() {
    const auto& target = route_.target();
    // A literal address needs no lookup (and no lookup thread).
    error_code literal;
    const auto address = asio::ip::make_address(target.host, literal);
    if (!literal) {
      do_connect(tcp::resolver::results_type::create(tcp::endpoint(address, target.port), target.host,
                                                     std::to_string(target.port)));
      return;
    }
    util::async_look_up(io_, target.host, std::to_string(target.port), strand_,
                        [self = shared_from_this()](const error_code& ec, tcp::resolver::results_type found) {
                          if (self->finished()) return;
                          if (ec) return self->finish(std::unexpected(self->route_.failed(ec.message())));
                          self->do_connect(found);
                        });
  }

  void do_connect(const tcp::resolver::results_type& endpoints) {
    endpoints_.clear();
    for (const auto& entry : endpoints) endpoints_.push_back(entry.endpoint());
    connect_to(0, asio::error::not_found);
  }

  // Tries the addresses in the resolver's order; the failure is the last one's. The
  // socket is opened here, not by the connect, so that an open refused by the system
  // (out of descriptors) reads as the system's text rather than as a cancellation.
  void connect_to(std::size_t next, error_code last) {
    if (next == endpoints_.size()) return finish(std::unexpected(route_.failed(last.message())));
    error_code ec;
    socket_.close(ec);
    if (socket_.open(endpoints_[next].protocol(), ec); ec) return connect_to(next + 1, ec);
    socket_.async_connect(endpoints_[next], [self = shared_from_this(), next](const error_code& ec) {
      if (self->finished()) return;
      if (ec) return self->connect_to(next + 1, ec);
      self->do_write();
    });
  }

  void do_write() {
    request_ = detail::make_post_request(route_.target(), body_);
    http::async_write(socket_, request_, [self = shared_from_this()](const error_code& ec, std::size_t) {
      if (self->finished()) return;
      if (ec) return self->finish(std::unexpected(self->route_.failed(ec.message())));
      self->buffer_.clear();
      self->do_read();
    });
  }

  // The header is read on its own first: read in one go with its body, a reply
  // announcing a Content-Length beyond the body limit is taken whole all the same, as
  // Beast checks the limit of a response only when the header ends a read.
  void do_read() {
    detail::reset_reply_parser(parser_);
    http::async_read_header(socket_, buffer_, *parser_, [self = shared_from_this()](const error_code& ec, std::size_t) {
      if (self->finished()) return;
      if (ec) return self->finish(std::unexpected(self->route_.unreadable(ec.message())));
      if (self->parser_->is_done()) return self->on_reply();
      self->read_body();
    });
  }

  void read_body() {
    http::async_read(socket_, buffer_, *parser_, [self = shared_from_this()](const error_code& ec, std::size_t) {
      if (self->finished()) return;
      if (ec) return self->finish(std::unexpected(self->route_.unreadable(ec.message())));
      self->on_reply();
    });
  }

  void on_reply() {
    // The final reply follows an interim one; what the buffer already holds of it
    // stays there for the next parser.
    if (detail::is_interim(parser_->get().result_int())) return do_read();
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    auto& reply = parser_->get();
    std::string_view location;
    if (auto field = reply.find(http::field::location); field != reply.end())
      location = std::string_view(field->value().data(), field->value().size());
    auto next = route_.follow(reply.result_int(), location);
    if (!next) return finish(forward_error(next));
    if (*next) return do_resolve();
    finish(std::move(reply.body()));
  }

  bool finished() const { return !done_; }

  // Hands `outcome` over once, closes the socket and stops the timer, so that every
  // pending handler completes at once and the operation ends.
  void finish(Result<std::string> outcome) {
    auto done = std::exchange(done_, nullptr);
    error_code ignored;
    socket_.close(ignored);
    timer_.cancel();
    done(std::move(outcome));
  }

  asio::io_context& io_;
  asio::strand<asio::io_context::executor_type> strand_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  detail::PostRoute route_;
  std::vector<tcp::endpoint> endpoints_;  // of the current hop, while connecting
  std::string body_;
  HttpDone done_;
  detail::PostRequest request_;
  boost::beast::flat_buffer buffer_;
  std::optional<detail::ReplyParser> parser_;
};

}  // namespace

void async_http_post(asio::io_context& io, std::string_view uri, std::string body,
                     std::optional<std::chrono::milliseconds> time_limit, HttpDone done) {
  auto route = detail::PostRoute::start(uri);
  if (!route) {
    asio::post(io, [done = std::move(done), failure = std::move(route.error())]() mutable {
      done(std::unexpected(std::move(failure)));
    });
    return;
  }
  std::make_shared<PostOperation>(io, std::move(*route), std::move(body), std::move(done))->start(time_limit);
}

}  // namespace graph::xmlrpc

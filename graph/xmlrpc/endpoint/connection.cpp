#include "graph/xmlrpc/endpoint/connection.hpp"

#include <chrono>
#include <optional>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/version.hpp>

#include "graph/xmlrpc/endpoint/http_date.hpp"
#include "graph/xmlrpc/endpoint/server.hpp"

namespace graph::xmlrpc::endpoint {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;

// Bodies this large go out chunked to HTTP/1.1 peers.
constexpr std::size_t chunked_from_bytes = 32768;

const boost::system::error_category& http_category() {
  return make_error_code(http::error::end_of_stream).category();
}

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Server& server, boost::asio::ip::tcp::socket socket)
      : server_(server), stream_(std::move(socket)) {}
  ~Connection() { server_.connection_closed(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void start() {
    boost::asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->do_read(); });
  }

 private:
  void do_read() {
    parser_.emplace();
    parser_->body_limit(server_.limits().max_body_bytes);
    stream_.expires_after(server_.limits().read_timeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
  }

  void on_read(beast::error_code ec) {
    // A peer that closed, went silent or broke the connection gets no reply.
    if (ec == http::error::end_of_stream || ec == http::error::partial_message ||
        ec == beast::error::timeout || (ec && ec.category() != http_category()))
      return do_close();
    if (ec) {
      // Unreadable or oversized request: answer and close, the stream is out of step.
      const unsigned version = parser_->is_header_done() ? parser_->get().version() : 11;
      return do_write(ec == http::error::body_limit ? Reply{413, "", ""} : bad_request_reply(), version, false);
    }
    auto request = parser_->release();
    if (request.body().empty()) return do_write(bad_request_reply(), request.version(), request.keep_alive());
    // The call may block; it runs on a handler thread and the reply comes back to
    // this connection's strand. No timer runs meanwhile: the peer is waiting on us.
    stream_.expires_never();
    boost::asio::post(server_.handler_pool(), [self = shared_from_this(), request = std::move(request)]() mutable {
      Reply reply = self->server_.handler().handle(request.body());
      boost::asio::post(self->stream_.get_executor(),
                        [self, reply = std::move(reply), version = request.version(),
                         keep_alive = request.keep_alive()]() mutable {
                          self->do_write(std::move(reply), version, keep_alive);
                        });
    });
  }

  void do_write(Reply reply, unsigned version, bool keep_alive) {
    response_ = {};
    response_.version(version);
    response_.result(reply.status);
    response_.set(http::field::server, BOOST_BEAST_VERSION_STRING);
    response_.set(http::field::date, http_date(std::chrono::system_clock::now()));
    if (!reply.content_type.empty()) response_.set(http::field::content_type, reply.content_type);
    response_.keep_alive(keep_alive && !server_.stopped());
    response_.body() = std::move(reply.body);
    if (version >= 11 && response_.body().size() >= chunked_from_bytes)
      response_.chunked(true);
    else
      response_.content_length(response_.body().size());
    stream_.expires_after(server_.limits().write_timeout);
    http::async_write(stream_, response_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->on_write(ec);
    });
  }

  void on_write(beast::error_code ec) {
    // Whether the connection stays open was decided, and told to the peer, when the
    // reply was made: a stop that came while it was being written does not close a
    // connection whose peer was told it stays open.
    const bool keep = !ec && response_.keep_alive();
    server_.after_reply();
    if (keep) return do_read();
    do_close();
  }

  void do_close() {
    beast::error_code ignored;
    stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
    stream_.socket().close(ignored);
  }

  Server& server_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  http::response<http::string_body> response_;
};

}  // namespace

void serve_connection(Server& server, boost::asio::ip::tcp::socket socket) {
  std::make_shared<Connection>(server, std::move(socket))->start();
}

}  // namespace graph::xmlrpc::endpoint

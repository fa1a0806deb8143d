#include "graph/xmlrpc/endpoint/connection.hpp"

#include <chrono>
#include <optional>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/version.hpp>

#include "graph/xmlrpc/endpoint/http_date.hpp"
#include "graph/xmlrpc/endpoint/listener.hpp"
#include "graph/xmlrpc/endpoint/request_body.hpp"

namespace graph::xmlrpc::endpoint {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

// Bodies this large go out chunked to HTTP/1.1 peers.
constexpr std::size_t kChunkedFromBytes = 32768;
// The first read of a request: what an idle peer's first bytes are read into.
constexpr std::size_t kFirstReadBytes = 4096;

const boost::system::error_category& http_category() {
  return make_error_code(http::error::end_of_stream).category();
}

// Everything runs on the socket's strand, but for close_soon() and the reply handed
// over by the request handler, which come from any thread and are posted there.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(std::shared_ptr<Listener> listener, asio::ip::tcp::socket socket)
      : listener_(std::move(listener)), stream_(std::move(socket)) {}
  ~Connection() { give_slot_back(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void start(ConnectionSlots::Id id) {
    id_ = id;
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->do_read(); });
  }

  // Closes the connection from any thread.
  void close_soon() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] { self->do_close(); });
  }

 private:
  // One request: the read limit runs from here, over the wait for its first byte and
  // the whole request.
  void do_read() {
    if (closed_) return;
    parser_.emplace();
    parser_->body_limit(listener_->limits().max_body_bytes);
    stream_.expires_after(listener_->limits().read_timeout);
    // Bytes of the next request already came with the last one.
    if (buffer_.size() > 0) return read_request();
    if (!listener_->slots().set_idle(*id_, true)) return do_close();
    stream_.async_read_some(buffer_.prepare(kFirstReadBytes),
                            [self = shared_from_this()](beast::error_code ec, std::size_t bytes) {
                              self->on_first_bytes(ec, bytes);
                            });
  }

  void on_first_bytes(beast::error_code ec, std::size_t bytes) {
    // Closed by the peer, silent for the whole read limit, or given up to a new peer.
    if (ec || closed_) return do_close();
    buffer_.commit(bytes);
    if (!listener_->slots().set_idle(*id_, false)) return do_close();
    read_request();
  }

  void read_request() {
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
  }

  void on_read(beast::error_code ec) {
    if (closed_) return;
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
    const unsigned version = request.version();
    const bool keep_alive = request.keep_alive();
    if (request.body().empty()) return do_write(bad_request_reply(), version, keep_alive);
    // No timer runs while the request is handled: the peer is waiting on us. The
    // reply may come from another thread, or inline; either way it is written from a
    // handler of its own on this connection's strand.
    stream_.expires_never();
    listener_->handler().handle(request.body().whole(), [self = shared_from_this(), version, keep_alive](Reply reply) {
      asio::post(self->stream_.get_executor(), [self, reply = std::move(reply), version, keep_alive]() mutable {
        self->do_write(std::move(reply), version, keep_alive);
      });
    });
  }

  void do_write(Reply reply, unsigned version, bool keep_alive) {
    stop_taken_ = reply.stop_taken;
    response_ = {};
    response_.version(version);
    response_.result(reply.status);
    response_.set(http::field::server, BOOST_BEAST_VERSION_STRING);
    response_.set(http::field::date, http_date(std::chrono::system_clock::now()));
    if (!reply.content_type.empty()) response_.set(http::field::content_type, reply.content_type);
    response_.keep_alive(keep_alive && !listener_->stopped());
    response_.body() = std::move(reply.body);
    if (version >= 11 && response_.body().size() >= kChunkedFromBytes)
      response_.chunked(true);
    else
      response_.content_length(response_.body().size());
    stream_.expires_after(listener_->limits().write_timeout);
    http::async_write(stream_, response_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->on_write(ec);
    });
  }

  void on_write(beast::error_code ec) {
    // Whether the connection stays open was decided, and told to the peer, when the
    // reply was made: a stop that came while it was being written does not close a
    // connection whose peer was told it stays open.
    const bool keep = !ec && !closed_ && response_.keep_alive();
    if (stop_taken_) listener_->after_stop_reply();
    if (keep) return do_read();
    do_close();
  }

  void do_close() {
    if (closed_) return;
    closed_ = true;
    beast::error_code ignored;
    stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    stream_.socket().close(ignored);
    give_slot_back();
  }

  void give_slot_back() noexcept {
    if (id_) listener_->slots().release(*id_);
    id_.reset();
  }

  std::shared_ptr<Listener> listener_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<ConnectionSlots::Id> id_;
  bool closed_ = false;
  bool stop_taken_ = false;
  std::optional<http::request_parser<RequestBody>> parser_;
  http::response<http::string_body> response_;
};

}  // namespace

void serve_connection(std::shared_ptr<Listener> listener, asio::ip::tcp::socket socket) {
  auto connection = std::make_shared<Connection>(listener, std::move(socket));
  std::weak_ptr<Connection> weak = connection;
  auto id = listener->slots().admit([weak] {
    if (auto given_up = weak.lock()) given_up->close_soon();
  });
  // Beyond the cap, with no connection idle, a new peer is closed at once rather
  // than queued: the connections already open keep being served.
  if (!id) return;
  connection->start(*id);
}

}  // namespace graph::xmlrpc::endpoint

#include "graph/xmlrpc/endpoint/connection.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <string_view>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/version.hpp>

#include "graph/xmlrpc/endpoint/http_date.hpp"
#include "graph/xmlrpc/endpoint/listener.hpp"
#include "graph/os/platform.hpp"
#include "graph/os/thread_name.hpp"
#include "graph/util/side_threads.hpp"
#include "graph/xmlrpc/endpoint/request_body.hpp"

namespace graph::xmlrpc::endpoint {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

// Bodies this large go out chunked to HTTP/1.1 peers.
constexpr std::size_t kChunkedFromBytes = 32768;
// What one read of a request takes at least: an idle peer's first bytes, and the
// room a request's buffer keeps.
constexpr std::size_t kReadBytes = 4096;
// Bodies up to this size are parsed and answered on the loop, in well under a
// millisecond; larger ones (tens of milliseconds for a megabyte of values) on a thread
// of their own, so that peers sending them in a loop hold up neither delivery nor the
// small calls.
constexpr std::size_t kLoopBodyBytes = 32768;

// The thread for large requests: one, so that they take at most one core from the
// loop and the callbacks, whatever the number of peers sending them; and below them in
// priority, so that on a machine with one or two cores it takes only what they leave.
struct LargeRequests {
  static constexpr std::size_t kThreads = 1;
  static void on_thread_start() {
    os::name_this_thread("xmlrpc-large");
    os::lower_this_thread_priority();
  }
};

// A complete large request waiting for its thread. Whichever side takes the body first
// answers the request: the thread, or the connection when the request is refused
// meanwhile (or closed, which answers nothing).
class QueuedRequest {
 public:
  explicit QueuedRequest(BodyBytes body) : body_(std::move(body)) {}
  std::optional<BodyBytes> take() {
    std::lock_guard lock(mutex_);
    std::optional<BodyBytes> taken = std::move(body_);
    body_.reset();
    return taken;
  }

 private:
  std::mutex mutex_;
  std::optional<BodyBytes> body_;
};

// Everything runs on the socket's strand, but for close_soon(), refuse_soon() and the
// reply handed over by the request handler, which come from any thread and are posted
// there.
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

  // The slots have refused the request being read, from any thread: a read under way
  // ends, and the refusal is answered. A connection that is not reading learns it from
  // the slots at its next step.
  void refuse_soon() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
      if (self->reading_) {
        self->refused_ = true;
        self->stream_.cancel();
        return;
      }
      // A complete request still waiting for its thread goes at once.
      if (self->queued_ && self->queued_->take()) self->refuse();
    });
  }

 private:
  // One request: the read limit runs from here, over the wait for its first byte and
  // the whole request.
  void do_read() {
    if (closed_) return;
    parser_.emplace();
    parser_->eager(true);
    parser_->body_limit(listener_->limits().max_body_bytes);
    received_ = 0;
    stream_.expires_after(listener_->limits().read_timeout);
    if (!carry_on(listener_->slots().waiting(*id_))) return;
    // Bytes of the next request already came with the last one.
    if (buffer_.size() > 0) return parse(buffer_.size());
    read_some();
  }

  // Each read is parsed and told to the slots at once, so that they know how far
  // every request has come and what it holds.
  void read_some() {
    reading_ = true;
    stream_.async_read_some(
        buffer_.prepare(std::max(kReadBytes, buffer_.capacity() - buffer_.size())),
        [self = shared_from_this()](beast::error_code ec, std::size_t bytes) { self->on_bytes(ec, bytes); });
  }

  void on_bytes(beast::error_code ec, std::size_t bytes) {
    reading_ = false;
    if (closed_) return;
    if (refused_) return refuse();
    // Closed by the peer (within a request or between two), silent or too slow for the
    // whole read limit, given up to a new peer, or broken: no reply.
    if (ec) return do_close();
    buffer_.commit(bytes);
    parse(bytes);
  }

  void parse(std::size_t bytes) {
    received_ += bytes;
    beast::error_code ec;
    while (buffer_.size() > 0 && !parser_->is_done()) {
      const std::size_t used = parser_->put(buffer_.data(), ec);
      buffer_.consume(used);
      if (ec || used == 0) break;
    }
    if (ec == http::error::need_more) ec = {};
    if (ec) return on_unreadable(ec);
    if (parser_->is_done()) return on_request();
    if (!carry_on(listener_->slots().reading(*id_, received_, held_bytes()))) return;
    read_some();
  }

  // What the request holds: every byte of it read so far, and the spare room of its
  // buffers.
  std::size_t held_bytes() const {
    const BodyBytes& body = parser_->get().body();
    return received_ + (buffer_.capacity() - buffer_.size()) + (body.capacity() - body.size());
  }

  // Acts on what the slots say; false when this request goes no further.
  bool carry_on(ConnectionSlots::Standing standing) {
    switch (standing) {
      case ConnectionSlots::Standing::kept: return true;
      case ConnectionSlots::Standing::refused: refuse(); return false;
      case ConnectionSlots::Standing::given_up: break;
    }
    do_close();
    return false;
  }

  // Unreadable or oversized request: answer and close, the stream is out of step.
  void on_unreadable(beast::error_code ec) {
    const unsigned version = parser_->is_header_done() ? parser_->get().version() : 11;
    parser_.reset();
    if (!carry_on(listener_->slots().handling(*id_))) return;
    do_write(ec == http::error::body_limit ? Reply{413, "", ""} : bad_request_reply(), version, false);
  }

  // Over the memory bound: what the request holds goes at once, and the peer is told
  // before the connection closes.
  void refuse() {
    const unsigned version = parser_ && parser_->is_header_done() ? parser_->get().version()
                             : queued_                            ? queued_version_
                                                                  : 11;
    parser_.reset();
    queued_.reset();
    buffer_.clear();
    buffer_.shrink_to_fit();
    do_write(unavailable_reply(), version, false);
  }

  void on_request() {
    auto request = parser_->release();
    parser_.reset();
    const unsigned version = request.version();
    const bool keep_alive = request.keep_alive();
    if (request.body().size() > kLoopBodyBytes) return queue(std::move(request.body()), version, keep_alive);
    if (!carry_on(listener_->slots().handling(*id_))) return;
    if (request.body().empty()) return do_write(bad_request_reply(), version, keep_alive);
    // No timer runs while the request is handled: the peer is waiting on us.
    stream_.expires_never();
    listener_->handler().handle(request.body().whole(), reply_done(version, keep_alive));
  }

  // A large request goes to its thread; until the thread takes it, it counts towards
  // what the slots hold and may be refused for it.
  void queue(BodyBytes body, unsigned version, bool keep_alive) {
    if (!carry_on(listener_->slots().queued(*id_))) return;
    stream_.expires_never();
    queued_ = std::make_shared<QueuedRequest>(std::move(body));
    queued_version_ = version;
    // The loop counts the request as work until it is answered, as it would count its
    // own handler.
    util::side_threads<LargeRequests>(listener_->io())
        .post([self = shared_from_this(), queued = queued_, id = *id_, version, keep_alive,
               work = asio::prefer(stream_.get_executor(), asio::execution::outstanding_work.tracked)] {
          auto body = queued->take();
          if (!body) return;
          switch (self->listener_->slots().handling(id)) {
            case ConnectionSlots::Standing::kept: break;
            case ConnectionSlots::Standing::refused: return self->reply_done(version, false)(unavailable_reply());
            case ConnectionSlots::Standing::given_up: return;
          }
          self->listener_->handler().handle(body->whole(), self->reply_done(version, keep_alive));
        });
  }

  // Where the request handler hands the reply: from another thread, or inline, it is
  // written from a handler of its own on this connection's strand.
  ReplyDone reply_done(unsigned version, bool keep_alive) {
    return [self = shared_from_this(), version, keep_alive](Reply reply) {
      asio::post(self->stream_.get_executor(), [self, reply = std::move(reply), version, keep_alive]() mutable {
        self->do_write(std::move(reply), version, keep_alive);
      });
    };
  }

  void do_write(Reply reply, unsigned version, bool keep_alive) {
    queued_.reset();
    stop_taken_ = reply.stop_taken;
    response_ = {};
    response_.version(version);
    response_.result(reply.status);
    response_.set(http::field::server, BOOST_BEAST_VERSION_STRING);
    response_.set(http::field::date, http_date(std::chrono::system_clock::now()));
    if (!reply.content_type.empty()) response_.set(http::field::content_type, reply.content_type);
    response_.keep_alive(keep_alive && !listener_->stopped());
    response_.body() = std::move(reply.body);
    if (version >= 11 && response_.body().size() >= kChunkedFromBytes) response_.chunked(true);
    else response_.content_length(response_.body().size());
    stream_.expires_after(listener_->limits().write_timeout);
    http::async_write(stream_, response_,
                      [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_write(ec); });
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
    // A request still waiting for its thread is dropped with the connection.
    if (queued_) queued_->take();
    queued_.reset();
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
  // A read is under way; the slots' refusal came while it was.
  bool reading_ = false;
  bool refused_ = false;
  // The bytes of the current request read so far, those still in buffer_ included.
  std::size_t received_ = 0;
  std::optional<http::request_parser<RequestBody>> parser_;
  // The large request waiting for its thread (or under way there), and its HTTP version.
  std::shared_ptr<QueuedRequest> queued_;
  unsigned queued_version_ = 11;
  http::response<http::string_body> response_;
};

}  // namespace

void serve_connection(std::shared_ptr<Listener> listener, asio::ip::tcp::socket socket) {
  auto connection = std::make_shared<Connection>(listener, std::move(socket));
  std::weak_ptr<Connection> weak = connection;
  auto id = listener->slots().admit(
      [weak] {
        if (auto given_up = weak.lock()) given_up->close_soon();
      },
      [weak] {
        if (auto refused = weak.lock()) refused->refuse_soon();
      });
  // Beyond the cap, with no connection stalled, a new peer is closed at once rather
  // than queued: the connections already open keep being served.
  if (!id) return;
  connection->start(*id);
}

}  // namespace graph::xmlrpc::endpoint

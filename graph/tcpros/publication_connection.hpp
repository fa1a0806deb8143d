#pragma once
// One subscriber connection of the log-topic publication, served on the node's I/O
// loop: first the handshake (read the subscriber's header, check it, answer with
// ours), then the frames the sender hands it. Every operation is asynchronous and
// bounded by a time limit of its own (time_limit.hpp), which its handlers carry; a
// peer that misses it has its connection closed.
//
// Threads: the connection's socket and its operations' time limits run their handlers on the
// executor given at construction (the publication's strand), and the connection is touched
// only there, but for send_now: the publication's sender calls it, on the strand or on
// a publishing thread that holds the sending (never while the connection handshakes or
// waits for room).
// Lifetime: the acceptor creates one per connection; the sender keeps it after its
// handshake until a write fails or times out, or until the publication is released.
// Pending handlers hold the connection by shared_ptr; close() makes them complete aborted.
// Destroying it closes the connection. Neither copyable nor movable.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "graph/error/error.hpp"
#include "graph/msgs/type_identity.hpp"
#include "graph/tcpros/header.hpp"
#include "graph/tcpros/time_limit.hpp"

namespace graph::tcpros {

// The causes of a handshake or write that ran out of time (reads: kReadTimedOut).
inline constexpr std::string_view kWriteTimedOut = "timed out waiting for the peer to take our data";

class PublicationConnection : public std::enable_shared_from_this<PublicationConnection> {
 public:
  using HandshakeDone = std::function<void(Status)>;
  using SendDone = std::function<void(bool sent)>;

  // What the handshake checks and answers. The referenced texts must outlive the
  // handshake (the publication owns them).
  struct Terms {
    const msgs::TypeIdentity* type;
    std::string_view topic;
    std::string_view our_header;
    bool answer_refusals = false;  // a refused subscriber gets refusal_header first
    // A subscriber whose header asks for `tcp_nodelay` "1" gets its frames without the
    // system's coalescing of small writes (TCP_NODELAY), as ROS publishers do.
    bool nodelay_on_request = false;
  };

  enum class Sent {
    all,      // the system took the whole frame
    waiting,  // the peer's buffers are full: send_rest() goes on
    failed,   // the connection broke; it is closed
  };

  explicit PublicationConnection(const boost::asio::any_io_executor& executor);
  PublicationConnection(const PublicationConnection&) = delete;
  PublicationConnection& operator=(const PublicationConnection&) = delete;

  // The socket, for the acceptor to accept into.
  boost::asio::ip::tcp::socket& socket() noexcept { return socket_; }
  // The subscriber's `callerid`, once its handshake has succeeded.
  const std::string& caller_id() const noexcept { return caller_id_; }

  // Reads the subscriber's header block (async_read_header), checks it
  // (check_subscriber_header), writes our header and records the callerid; a header
  // that fails the checks is answered with refusal_header when the terms say so. `done`
  // runs once, on the connection's executor: success, or the failure, whose cause is
  // kReadTimedOut or kWriteTimedOut when `limit` passed first. On failure the
  // connection is closed; it runs inline when the socket cannot be made
  // non-blocking. Afterwards the socket is non-blocking, ready for send_now.
  void handshake(Terms terms, std::chrono::milliseconds limit, HandshakeDone done);

  // Hands as much of `frame` to the system as it takes without waiting: a frame that
  // fits the peer's buffers costs the send calls alone, no handler and no timer. What
  // is left when the peer's buffers are full is copied into the connection, so `frame` may
  // change as soon as this returns. Bytes
  // only ever go out by such non-blocking sends, also when the connection waits for room:
  // no pending operation holds a buffer, so a wait can be given up at once on every
  // platform (a pending overlapped send on Windows does not always end at a close).
  Sent send_now(std::string_view frame);
  // After Sent::waiting: sends the rest of that frame asynchronously. `done` runs once on the connection's executor:
  // true once all of it has gone, false when the connection failed, was closed, or had not taken all of it within
  // `limit` (the connection is then closed).
  void send_rest(std::chrono::milliseconds limit, SendDone done);

  // Closes the connection; whatever is pending completes aborted. Idempotent.
  void close() noexcept;

 private:
  using Limit = std::shared_ptr<TimeLimit>;
  // The handshake's steps. `done` and the time limit travel with the pending handler
  // rather than in the connection, so that a connection and whoever waits for it never hold each
  // other.
  void on_header(Result<Header> header, Limit limit, HandshakeDone done);
  void on_answered(const boost::system::error_code& ec, const Limit& limit, const HandshakeDone& done);
  void finish_handshake(Status status, TimeLimit& limit, const HandshakeDone& done);
  // Answers a refused subscriber with `refusal_` before the handshake fails.
  void refuse(Error reason, Limit limit, HandshakeDone done);
  using Continue = std::function<void(const boost::system::error_code&)>;
  // Sends rest_ as far as the system takes it now; would_block when it is full.
  boost::system::error_code send_available();
  // Waits for room and sends, until rest_ has gone; `then` gets the outcome (no error
  // once all of it has gone, operation_aborted when the connection was closed meanwhile).
  void keep_sending(Continue then);
  // The socket as its operations hold it: keeping the connection alive.
  std::shared_ptr<boost::asio::ip::tcp::socket> shared_socket();

  boost::asio::ip::tcp::socket socket_;
  Terms terms_{};
  std::string caller_id_;
  std::string_view rest_;  // what is still to be sent of a frame, or of our header
  std::string held_;       // the rest of a frame that the peer's buffers did not take
  std::string refusal_;    // our answer to a refused subscriber
};

}  // namespace graph::tcpros

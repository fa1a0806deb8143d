#pragma once
// The time limit of an operation on a connection's socket (a connect, a handshake, a
// write that waits for room): a timer made when the operation starts and carried by
// its handlers to its end. When the limit passes first it closes the socket, so that
// whatever is pending completes aborted, and the handler that then runs asks
// expired() which text to give. Being the operation's own, an expiry that was already
// queued when the operation ended finds it finished and does nothing: no flag or
// counter in the connection tells one operation's limit from the next one's.
//
// Threads: made, finished and asked on the socket's executor (a strand), where its
// expiry runs too. Lifetime: its handlers' (shared ownership); while it runs it keeps
// the socket, and whatever owns the socket, alive.

#include <chrono>
#include <memory>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "graph/error/error.hpp"

namespace graph::tcpros {

// The cause of a read (or of a handshake at its reading end) that ran out of time.
inline constexpr std::string_view kReadTimedOut = "timed out waiting for the peer";

class TimeLimit {
  struct Key {};

 public:
  using Socket = boost::asio::ip::tcp::socket;

  // Starts a limit of `limit` on the operation now starting on `socket`. `socket` may
  // alias its owner (std::shared_ptr's aliasing constructor), which it keeps alive.
  static std::shared_ptr<TimeLimit> start(std::shared_ptr<Socket> socket, std::chrono::milliseconds limit);

  TimeLimit(Key, std::shared_ptr<Socket> socket);
  TimeLimit(const TimeLimit&) = delete;
  TimeLimit& operator=(const TimeLimit&) = delete;

  // The operation has ended (its handler runs): a later expiry does nothing. Idempotent.
  void finish() noexcept;
  // Whether the limit passed before finish() (the socket was then closed).
  bool expired() const noexcept { return expired_; }

 private:
  void on_expiry(const boost::system::error_code& ec);

  std::shared_ptr<Socket> socket_;  // until finished or expired
  boost::asio::steady_timer timer_;
  bool expired_ = false;
};

// The failure of an operation under `limit` whose step ended with `ec` or after the
// limit passed (for a step that succeeded in time there is none): `timed_out`
// when the limit passed first, whatever `ec` says (the step may have completed just
// before the socket was closed); "failed to fill whole buffer" when the peer ended the
// stream; otherwise the system's text. ErrorKind::io.
Error io_failure(const boost::system::error_code& ec, const TimeLimit& limit, std::string_view timed_out);

}  // namespace graph::tcpros

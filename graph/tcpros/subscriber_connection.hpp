#pragma once
// One TCP connection from a subscription to a publisher: opening it with the header
// exchange and its checks, and reading its frames.
//
// A Link owns the connection's socket and the io_context that serves it alone. One
// thread at a time drives it (the connection worker while it opens the connection,
// then the connection's reader); any other thread stops it only through close_soon().

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "graph/error/error.hpp"
#include "graph/tcpros/header.hpp"
#include "graph/tcpros/subscriber_limits.hpp"
#include "graph/tcpros/type_identity.hpp"

namespace graph::tcpros {

// Failure text of a connect that did not finish within its time limit.
inline constexpr std::string_view kConnectTimedOut = "timed out connecting to the publisher";

class Link {
 public:
  Link() = default;
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  boost::asio::io_context& io() noexcept { return io_; }
  boost::asio::ip::tcp::socket& socket() noexcept { return socket_; }

  // Closes the socket on the thread that drives the link, the next time it runs the
  // io_context (at once when it is blocked in a connect or a read), so that the read
  // or connect in progress ends aborted. Any thread; never blocks.
  void close_soon();

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_{io_};
};

// What we tell the publisher about ourselves in our connection header.
struct SubscriberIdentity {
  std::string_view caller_id;
  std::string_view topic;  // resolved
  const TypeIdentity& type;
};

// Connects `link` to `address` (within limits.connect), writes our header
// (message_definition, callerid, topic, md5sum, type), reads the publisher's header
// (both within limits.header) and checks its md5sum and then its type, where a "*"
// does not match. Gives the publisher's header; on failure the socket is closed and
// the error is the system's text or the header check's. Blocks the calling thread.
Result<Header> open_connection(Link& link, const boost::asio::ip::tcp::endpoint& address,
                               const SubscriberIdentity& us, const SubscriberLimits& limits);

}  // namespace graph::tcpros

#pragma once
// A blocking write of a whole buffer to a connected TCP socket, with a deadline.
//
// The same contract as the socket readers: the write runs the socket's io_context on
// the calling thread, so that io_context must serve this socket alone and no other
// thread may run it meanwhile. When the deadline passes, or `abandon` becomes true,
// the socket is closed: a peer that has stopped reading loses its connection.
// Failures (ErrorKind::io): kWriteTimedOut, kWriteAbandoned, or the system's text.

#include <atomic>
#include <string_view>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "graph/error/error.hpp"
#include "graph/tcpros/socket_reader.hpp"

namespace graph::tcpros {

inline constexpr std::string_view kWriteTimedOut = "timed out waiting for the peer to take our data";
inline constexpr std::string_view kWriteAbandoned = "the connection was closed while a write waited";

// Returns when the system has taken every byte of `bytes`, the connection fails, the
// deadline passes or `abandon` (checked at least every 50 ms while the write waits)
// is set. A write that the system takes at once costs no more than the send calls:
// the io_context is only run while the peer's buffers are full. Leaves the socket in
// non-blocking mode.
Status write_all(boost::asio::io_context& io, boost::asio::ip::tcp::socket& socket, std::string_view bytes,
                 Deadline deadline, const std::atomic<bool>* abandon = nullptr);

}  // namespace graph::tcpros

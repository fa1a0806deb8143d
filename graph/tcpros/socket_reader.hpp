#pragma once
// Blocking reads of a connection header block and of message frames from a connected
// TCP socket, each with a size cap and an optional deadline.
//
// Contract shared by these functions: they run the socket's io_context on the calling
// thread until the read is complete or the deadline passes, so that io_context must
// serve this socket alone and no other thread may run it meanwhile (one io_context per
// connection, as the subscription's readers and the publication's acceptor use them).
// When the deadline passes the socket is closed: a stalled peer loses its connection.
// A socket in non-blocking mode (socket.non_blocking(true)) is first read directly for
// whatever it already holds, and the io_context runs only when the read must wait.
// Failures (ErrorKind::io unless said otherwise):
//   the peer ended the connection before all bytes came: "failed to fill whole buffer";
//   the deadline passed: kReadTimedOut;
//   a declared size above the cap: kHeaderTooLarge / kFrameTooLarge (ErrorKind::protocol),
//     refused before anything of that size is allocated;
//   any other failure of the system: its own text.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "graph/error/error.hpp"
#include "graph/tcpros/header.hpp"
#include "graph/tcpros/size_cap.hpp"
#include "graph/tcpros/time_limit.hpp"

namespace graph::tcpros {

using Deadline = std::chrono::steady_clock::time_point;
inline constexpr Deadline kNoDeadline = Deadline::max();

// Reads one header block (T, then T bytes) and parses it (parse_header_fields).
// Blocks until the block is read, the connection fails or `deadline` passes.
Result<Header> read_header_block(boost::asio::io_context& io, boost::asio::ip::tcp::socket& socket,
                                 std::uint32_t max_size = kHeaderCap, Deadline deadline = kNoDeadline);

// Reads one frame and returns it whole: the 4 length bytes followed by the N payload
// bytes, in one buffer sized from N. Blocks until the frame is read, the connection
// fails or `deadline` passes.
Result<std::string> read_frame(boost::asio::io_context& io, boost::asio::ip::tcp::socket& socket,
                               std::uint32_t max_payload, Deadline deadline = kNoDeadline);

// The same into `frame`, whose buffer is reused: it allocates only when the frame is
// larger than the buffer's capacity. On failure `frame` holds no complete frame.
Status read_frame_into(boost::asio::io_context& io, boost::asio::ip::tcp::socket& socket, std::string& frame,
                       std::uint32_t max_payload, Deadline deadline = kNoDeadline);

}  // namespace graph::tcpros

#pragma once
// Blocking reads of a connection header block and of message frames from a connected
// TCP socket, each with a size cap and an optional deadline: the raw peers of the
// tests (and the benchmark's publisher) read what the node sends with them. The node
// itself reads asynchronously on its loop (graph/tcpros/header_reader.hpp and the
// subscription's frame reader).
//
// Contract shared by these functions: they run the socket's io_context on the calling
// thread until the read is complete or the deadline passes, so that io_context must
// serve this socket alone and no other thread may run it meanwhile: the test's peer
// gives each of its sockets an io_context of its own for that.
// When the deadline passes the socket is closed: a stalled peer loses its connection.
// A socket in non-blocking mode (socket.non_blocking(true)) is first read directly for
// whatever it already holds, and the io_context runs only when the read must wait.
// Failures (ErrorKind::io unless said otherwise):
//   the peer ended the connection before all bytes came: "failed to fill whole buffer";
//   the deadline passed: kReadTimedOut;
//   a declared size above the cap: kHeaderTooLarge / kFrameTooLarge (ErrorKind::protocol),
//     refused before anything of that size is allocated;
//   any other failure of the system: its own text.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>

#include "graph/error/error.hpp"
#include "graph/msgs/wire.hpp"
#include "graph/tcpros/header.hpp"
#include "graph/tcpros/size_cap.hpp"
#include "graph/tcpros/time_limit.hpp"
#include "graph/util/run_until.hpp"

namespace graph::test {

using Deadline = std::chrono::steady_clock::time_point;
inline constexpr Deadline kNoDeadline = Deadline::max();

namespace socket_reader_detail {

// Frames up to this size (length bytes included) get their whole buffer at once.
inline constexpr std::size_t kEagerFrameBytes = 1 << 20;

// Takes what the socket already holds, without waiting, when it is in non-blocking
// mode: a reader that keeps up with a fast publisher then costs one system call per
// read instead of a turn of the io_context. Gives the bytes taken; sets `failure` when
// the connection ended or broke.
inline std::size_t read_available(boost::asio::ip::tcp::socket& socket, char* buffer, std::size_t size,
                                  boost::system::error_code& failure) {
  if (!socket.non_blocking()) return 0;
  std::size_t taken = 0;
  while (taken < size) {
    boost::system::error_code ec;
    std::size_t n = socket.read_some(boost::asio::buffer(buffer + taken, size - taken), ec);
    taken += n;
    if (ec == boost::asio::error::would_block || ec == boost::asio::error::try_again) break;
    if (ec) {
      failure = ec;
      break;
    }
  }
  return taken;
}

// Fills `buffer` completely from the socket, running `io` on this thread until that is
// done or the deadline passes (then the socket is closed and the read ends aborted).
inline Status read_exactly(boost::asio::io_context& io, boost::asio::ip::tcp::socket& socket, char* buffer,
                           std::size_t size, Deadline deadline) {
  boost::system::error_code result = boost::asio::error::would_block;
  if (size == 0) return {};
  boost::system::error_code early;
  const std::size_t taken = read_available(socket, buffer, size, early);
  if (early == boost::asio::error::eof) return fail(ErrorKind::io, std::string(msgs::kShortBuffer));
  if (early) return fail(ErrorKind::io, early.message());
  if (taken == size) return {};
  buffer += taken;
  size -= taken;
  boost::asio::async_read(socket, boost::asio::buffer(buffer, size),
                          [&](const boost::system::error_code& ec, std::size_t) { result = ec; });
  const bool finished = util::run_until_finished(
      io, deadline, [&] { return result != boost::asio::error::would_block; },
      [&] {
        boost::system::error_code ignored;
        socket.close(ignored);
      });
  if (!finished) return fail(ErrorKind::io, std::string(tcpros::kReadTimedOut));
  if (result == boost::asio::error::eof) return fail(ErrorKind::io, std::string(msgs::kShortBuffer));
  if (result) return fail(ErrorKind::io, result.message());
  return {};
}

inline Result<std::uint32_t> read_length(boost::asio::io_context& io, boost::asio::ip::tcp::socket& socket,
                                         Deadline deadline) {
  char bytes[4];
  if (auto ok = read_exactly(io, socket, bytes, 4, deadline); !ok) return forward_error(ok);
  return msgs::load_u32(std::string_view(bytes, 4));
}

}  // namespace socket_reader_detail

// Reads one header block (T, then T bytes) and parses it (parse_header_fields).
// Blocks until the block is read, the connection fails or `deadline` passes.
inline Result<tcpros::Header> read_header_block(boost::asio::io_context& io, boost::asio::ip::tcp::socket& socket,
                                                std::uint32_t max_size = tcpros::kHeaderCap,
                                                Deadline deadline = kNoDeadline) {
  using namespace socket_reader_detail;
  auto total = read_length(io, socket, deadline);
  if (!total) return forward_error(total);
  if (*total > max_size)
    return fail(ErrorKind::protocol, tcpros::too_large_text(tcpros::kHeaderTooLarge, *total, max_size));
  std::string fields(*total, '\0');
  if (auto ok = read_exactly(io, socket, fields.data(), fields.size(), deadline); !ok) return forward_error(ok);
  return tcpros::parse_header_fields(fields);
}

// Reads one frame into `frame`, whose buffer is reused: it allocates only when the
// frame is larger than the buffer's capacity. On failure `frame` holds no complete
// frame. Blocks until the frame is read, the connection fails or `deadline` passes.
inline Status read_frame_into(boost::asio::io_context& io, boost::asio::ip::tcp::socket& socket, std::string& frame,
                              std::uint32_t max_payload, Deadline deadline = kNoDeadline) {
  using namespace socket_reader_detail;
  auto size = read_length(io, socket, deadline);
  if (!size) return forward_error(size);
  if (*size > max_payload)
    return fail(ErrorKind::protocol, tcpros::too_large_text(tcpros::kFrameTooLarge, *size, max_payload));
  // One buffer sized from the length field. A large frame grows that buffer as its
  // bytes arrive (doubling, so each byte is copied at most about once more), so a peer
  // that announces a huge frame and then sends little costs only what it really sent.
  // A reused buffer keeps its capacity: a frame no larger than the last ones allocates
  // nothing.
  const std::size_t total = 4 + static_cast<std::size_t>(*size);
  frame.resize(std::min(total, std::max(kEagerFrameBytes, frame.capacity())));
  msgs::store_u32(frame, 0, *size);
  std::size_t have = 4;
  while (true) {
    if (auto ok = read_exactly(io, socket, frame.data() + have, frame.size() - have, deadline); !ok) return ok;
    have = frame.size();
    if (have == total) return {};
    frame.resize(std::min(total, have * 2));
  }
}

// Reads one frame and returns it whole: the 4 length bytes followed by the N payload
// bytes, in one buffer sized from N.
inline Result<std::string> read_frame(boost::asio::io_context& io, boost::asio::ip::tcp::socket& socket,
                                      std::uint32_t max_payload, Deadline deadline = kNoDeadline) {
  std::string frame;
  if (auto ok = read_frame_into(io, socket, frame, max_payload, deadline); !ok) return forward_error(ok);
  return frame;
}

}  // namespace graph::test

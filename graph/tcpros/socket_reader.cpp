#include "graph/tcpros/socket_reader.hpp"

#include <algorithm>

#include <boost/asio/error.hpp>
#include <boost/asio/read.hpp>

#include "graph/msgs/wire.hpp"
#include "graph/util/run_until.hpp"

namespace graph::tcpros {

namespace {

// Frames up to this size (length bytes included) get their whole buffer at once.
constexpr std::size_t kEagerFrameBytes = 1 << 20;

// Takes what the socket already holds, without waiting, when it is in non-blocking
// mode: a reader that keeps up with a fast publisher then costs one system call per
// read instead of a turn of the io_context. Gives the bytes taken; sets `failure` when
// the connection ended or broke.
std::size_t read_available(boost::asio::ip::tcp::socket& socket, char* buffer, std::size_t size,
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
Status read_exactly(boost::asio::io_context& io, boost::asio::ip::tcp::socket& socket, char* buffer,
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
  if (!finished) return fail(ErrorKind::io, std::string(kReadTimedOut));
  if (result == boost::asio::error::eof) return fail(ErrorKind::io, std::string(msgs::kShortBuffer));
  if (result) return fail(ErrorKind::io, result.message());
  return {};
}

Result<std::uint32_t> read_length(boost::asio::io_context& io, boost::asio::ip::tcp::socket& socket,
                                  Deadline deadline) {
  char bytes[4];
  if (auto ok = read_exactly(io, socket, bytes, 4, deadline); !ok) return forward_error(ok);
  return msgs::load_u32(std::string_view(bytes, 4));
}

}  // namespace

Result<Header> read_header_block(boost::asio::io_context& io, boost::asio::ip::tcp::socket& socket,
                                 std::uint32_t max_size, Deadline deadline) {
  auto total = read_length(io, socket, deadline);
  if (!total) return forward_error(total);
  if (*total > max_size) return fail(ErrorKind::protocol, too_large_text(kHeaderTooLarge, *total, max_size));
  std::string fields(*total, '\0');
  if (auto ok = read_exactly(io, socket, fields.data(), fields.size(), deadline); !ok)
    return forward_error(ok);
  return parse_header_fields(fields);
}

Status read_frame_into(boost::asio::io_context& io, boost::asio::ip::tcp::socket& socket, std::string& frame,
                       std::uint32_t max_payload, Deadline deadline) {
  auto size = read_length(io, socket, deadline);
  if (!size) return forward_error(size);
  if (*size > max_payload) return fail(ErrorKind::protocol, too_large_text(kFrameTooLarge, *size, max_payload));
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

Result<std::string> read_frame(boost::asio::io_context& io, boost::asio::ip::tcp::socket& socket,
                               std::uint32_t max_payload, Deadline deadline) {
  std::string frame;
  if (auto ok = read_frame_into(io, socket, frame, max_payload, deadline); !ok) return forward_error(ok);
  return frame;
}

}  // namespace graph::tcpros

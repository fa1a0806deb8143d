#include "graph/tcpros/socket_reader.hpp"

#include <algorithm>

#include <boost/asio/error.hpp>
#include <boost/asio/read.hpp>

#include "graph/tcpros/wire.hpp"
#include "graph/util/concat.hpp"

namespace graph::tcpros {

namespace {

// Frames up to this size (length bytes included) get their whole buffer at once.
constexpr std::size_t kEagerFrameBytes = 1 << 20;

// Fills `buffer` completely from the socket, running `io` on this thread until that is
// done or the deadline passes (then the socket is closed and the read ends aborted).
Status read_exactly(boost::asio::io_context& io, boost::asio::ip::tcp::socket& socket, char* buffer,
                    std::size_t size, Deadline deadline) {
  boost::system::error_code result = boost::asio::error::would_block;
  boost::asio::async_read(socket, boost::asio::buffer(buffer, size),
                          [&](const boost::system::error_code& ec, std::size_t) { result = ec; });
  io.restart();
  if (deadline == kNoDeadline) {
    io.run();
  } else {
    io.run_until(deadline);
    if (result == boost::asio::error::would_block) {
      boost::system::error_code ignored;
      socket.close(ignored);
      io.restart();
      io.run();  // lets the read finish as aborted, so nothing refers to `buffer` later
      return fail(ErrorKind::io, std::string(kReadTimedOut));
    }
  }
  if (result == boost::asio::error::eof) return fail(ErrorKind::io, std::string(kShortBuffer));
  if (result) return fail(ErrorKind::io, result.message());
  return {};
}

Result<std::uint32_t> read_length(boost::asio::io_context& io, boost::asio::ip::tcp::socket& socket,
                                  Deadline deadline) {
  char bytes[4];
  if (auto ok = read_exactly(io, socket, bytes, 4, deadline); !ok) return fail(std::move(ok.error()));
  return load_u32(std::string_view(bytes, 4));
}

std::string too_large(std::string_view what, std::uint32_t size, std::uint32_t cap) {
  return util::concat(what, size, " bytes exceeds the limit of ", cap, " bytes");
}

}  // namespace

Result<Header> read_header_block(boost::asio::io_context& io, boost::asio::ip::tcp::socket& socket,
                                 std::uint32_t max_size, Deadline deadline) {
  auto total = read_length(io, socket, deadline);
  if (!total) return fail(std::move(total.error()));
  if (*total > max_size) return fail(ErrorKind::protocol, too_large(kHeaderTooLarge, *total, max_size));
  std::string fields(*total, '\0');
  if (auto ok = read_exactly(io, socket, fields.data(), fields.size(), deadline); !ok)
    return fail(std::move(ok.error()));
  return parse_header_fields(fields);
}

Result<std::string> read_frame(boost::asio::io_context& io, boost::asio::ip::tcp::socket& socket,
                               std::uint32_t max_payload, Deadline deadline) {
  auto size = read_length(io, socket, deadline);
  if (!size) return fail(std::move(size.error()));
  if (*size > max_payload) return fail(ErrorKind::protocol, too_large(kFrameTooLarge, *size, max_payload));
  // One buffer sized from the length field. A large frame grows that buffer as its
  // bytes arrive (doubling, so each byte is copied at most about once more), so a peer
  // that announces a huge frame and then sends little costs only what it really sent.
  const std::size_t total = 4 + static_cast<std::size_t>(*size);
  std::string frame;
  frame.resize(std::min(total, kEagerFrameBytes));
  store_u32(frame, 0, *size);
  std::size_t have = 4;
  while (true) {
    if (auto ok = read_exactly(io, socket, frame.data() + have, frame.size() - have, deadline); !ok)
      return fail(std::move(ok.error()));
    have = frame.size();
    if (have == total) return frame;
    frame.resize(std::min(total, have * 2));
  }
}

}  // namespace graph::tcpros

#include "graph/tcpros/socket_writer.hpp"

#include <algorithm>
#include <chrono>

#include <boost/asio/error.hpp>

namespace graph::tcpros {

namespace {

namespace asio = boost::asio;

// How often a waiting write looks at its abandon flag.
constexpr auto kAbandonCheck = std::chrono::milliseconds(50);

bool would_block(const boost::system::error_code& ec) {
  return ec == asio::error::would_block || ec == asio::error::try_again;
}

// Waits until the socket takes more bytes. The bytes themselves are only ever
// handed to the system by non-blocking sends, so no pending operation holds the
// caller's buffer: a wait can be given up at once, on every platform.
Status wait_writable(asio::io_context& io, asio::ip::tcp::socket& socket, Deadline deadline,
                     const std::atomic<bool>* abandon) {
  boost::system::error_code result = asio::error::would_block;
  socket.async_wait(asio::socket_base::wait_write, [&](const boost::system::error_code& e) { result = e; });
  io.restart();
  while (result == asio::error::would_block) {
    const auto now = std::chrono::steady_clock::now();
    std::string_view given_up;
    if (abandon && abandon->load())
      given_up = kWriteAbandoned;
    else if (now >= deadline)
      given_up = kWriteTimedOut;
    if (!given_up.empty()) {
      boost::system::error_code ignored;
      socket.close(ignored);
      io.restart();
      io.run();  // lets the wait finish as aborted before `result` goes out of scope
      return fail(ErrorKind::io, std::string(given_up));
    }
    io.run_one_until(std::min(deadline, now + kAbandonCheck));
  }
  if (result) return fail(ErrorKind::io, result.message());
  return {};
}

}  // namespace

Status write_all(asio::io_context& io, asio::ip::tcp::socket& socket, std::string_view bytes, Deadline deadline,
                 const std::atomic<bool>* abandon) {
  boost::system::error_code ec;
  if (!socket.non_blocking()) socket.non_blocking(true, ec);
  if (ec) return fail(ErrorKind::io, ec.message());
  std::size_t done = 0;
  while (done < bytes.size()) {
    done += socket.write_some(asio::buffer(bytes.data() + done, bytes.size() - done), ec);
    if (would_block(ec)) {
      // The peer's buffers are full: wait for room, within the deadline.
      if (Status room = wait_writable(io, socket, deadline, abandon); !room) return room;
    } else if (ec) {
      return fail(ErrorKind::io, ec.message());
    }
  }
  return {};
}

}  // namespace graph::tcpros

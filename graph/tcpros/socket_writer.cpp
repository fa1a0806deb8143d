#include "graph/tcpros/socket_writer.hpp"

#include <algorithm>
#include <chrono>

#include <boost/asio/error.hpp>
#include <boost/asio/write.hpp>

namespace graph::tcpros {

namespace {

namespace asio = boost::asio;

// How often a waiting write looks at its abandon flag.
constexpr auto kAbandonCheck = std::chrono::milliseconds(50);

bool would_block(const boost::system::error_code& ec) {
  return ec == asio::error::would_block || ec == asio::error::try_again;
}

// Closes the socket and lets the pending write finish as aborted, so that nothing
// refers to the caller's bytes once we return.
void abort_write(asio::io_context& io, asio::ip::tcp::socket& socket) {
  boost::system::error_code ignored;
  socket.close(ignored);
  io.restart();
  io.run();
}

}  // namespace

Status write_all(asio::io_context& io, asio::ip::tcp::socket& socket, std::string_view bytes, Deadline deadline,
                 const std::atomic<bool>* abandon) {
  boost::system::error_code ec;
  if (!socket.non_blocking()) socket.non_blocking(true, ec);
  if (ec) return fail(ErrorKind::io, ec.message());

  // Whatever the system takes at once needs no io_context run.
  std::size_t done = 0;
  while (done < bytes.size()) {
    done += socket.write_some(asio::buffer(bytes.data() + done, bytes.size() - done), ec);
    if (would_block(ec)) break;
    if (ec) return fail(ErrorKind::io, ec.message());
  }
  if (done == bytes.size()) return {};

  // The peer's buffers are full: wait for room, with the deadline.
  boost::system::error_code result = asio::error::would_block;
  asio::async_write(socket, asio::buffer(bytes.data() + done, bytes.size() - done),
                    [&](const boost::system::error_code& e, std::size_t) { result = e; });
  io.restart();
  while (result == asio::error::would_block) {
    const auto now = std::chrono::steady_clock::now();
    if (abandon && abandon->load()) {
      abort_write(io, socket);
      return fail(ErrorKind::io, std::string(kWriteAbandoned));
    }
    if (now >= deadline) {
      abort_write(io, socket);
      return fail(ErrorKind::io, std::string(kWriteTimedOut));
    }
    io.run_one_until(std::min(deadline, now + kAbandonCheck));
  }
  if (result) return fail(ErrorKind::io, result.message());
  return {};
}

}  // namespace graph::tcpros

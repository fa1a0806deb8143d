// Windows has no socket watch: a subscription's connections stay Asio sockets that the
// loop reads all the time, and the callback thread waits for their frames on a condition
// variable (one more wake-up per message than on POSIX). WSAPoll could serve the waiting
// thread, but nothing like a one-shot epoll set lets the loop be armed without a post.
#include "graph/os/socket_watch.hpp"

namespace graph::os {
namespace {
Error unsupported() { return Error(ErrorKind::io, "no socket watch on this platform"); }
}  // namespace

bool has_socket_watch() noexcept { return false; }

Result<NativeSocket> release_socket(boost::asio::ip::tcp::socket&) { return fail(unsupported()); }
Received receive(NativeSocket, std::span<char>) noexcept { return {0, false, true}; }
void shut_down_socket(NativeSocket) noexcept {}
void close_socket(NativeSocket) noexcept {}

Result<std::unique_ptr<SocketWatch>> SocketWatch::create(boost::asio::io_context&) { return fail(unsupported()); }

}  // namespace graph::os

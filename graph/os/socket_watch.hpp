#pragma once
// Waiting for a subscription's connections to be readable, by two threads in turn: its
// callback thread waits on them itself while it has nothing to do (wait), and the node's
// loop watches them while a callback runs (arm, each for one readiness event at a time,
// with a timer that says when a callback has run for long). So a message at a low rate
// wakes one thread, and a slow callback still has its connections read.
//
// One implementation per platform: socket_watch_posix.cpp (poll, and for the loop an epoll
// set of its own with an event descriptor and a timer descriptor, outside Asio's reactor,
// which would wake the loop on every arrival); socket_watch_windows.cpp has none
// (has_socket_watch() is false and the loop reads the connections as Asio sockets).
//
// Lifetime: the subscription makes one and shares it with the loop's handlers. wait()
// on one thread at a time; wake() from any thread; the rest under the owner's lock.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "graph/error/error.hpp"

namespace graph::os {

// A connection's native socket once Asio has let it go.
using NativeSocket = std::intptr_t;

// Whether this platform has a SocketWatch.
bool has_socket_watch() noexcept;

// Takes the native socket out of `socket` (nothing of Asio watches it afterwards) and
// makes it non-blocking. The caller closes it with close_socket.
Result<NativeSocket> release_socket(boost::asio::ip::tcp::socket& socket);

// One non-blocking receive into `into`.
struct Received {
  std::size_t count = 0;
  bool would_block = false;  // nothing there yet
  bool ended = false;        // the peer closed, or the connection broke
};
Received receive(NativeSocket socket, std::span<char> into) noexcept;

// Ends both directions: a thread waiting on the socket or reading it sees its end.
void shut_down_socket(NativeSocket socket) noexcept;
void close_socket(NativeSocket socket) noexcept;

class SocketWatch {
 public:
  // The key under which the timer's expiry comes to the loop.
  static constexpr std::uint64_t kTimerKey = ~std::uint64_t{0};
  // Runs on the loop with the keys that became ready (the timer's among them).
  using Ready = std::function<void(std::span<const std::uint64_t> keys)>;

  // Fails with the system's text (out of descriptors, for one), or where there is none.
  static Result<std::unique_ptr<SocketWatch>> create(boost::asio::io_context& io);
  virtual ~SocketWatch() = default;

  // The waiting thread: blocks until one of `sockets` is readable or ended (its flag in
  // `ready` set), or until wake() (then none may be set).
  virtual void wait(std::span<const NativeSocket> sockets, std::span<bool> ready) = 0;
  // Ends a wait() in progress, or the next one. Any thread; never blocks.
  virtual void wake() noexcept = 0;

  // The loop's side. Adds `socket`, disarmed, under `key`; removes it (before it is closed).
  virtual Status add(NativeSocket socket, std::uint64_t key) = 0;
  virtual void remove(NativeSocket socket) noexcept = 0;
  // Arms `socket` for one readiness event, or disarms it.
  virtual void arm(NativeSocket socket, std::uint64_t key) noexcept = 0;
  virtual void disarm(NativeSocket socket, std::uint64_t key) noexcept = 0;
  // The timer: kTimerKey comes to the loop `after` from now (once). It is left to expire
  // rather than stopped: stopping it would cost a call where its expiry costs at most a
  // wake-up of the loop.
  virtual void start_timer(std::chrono::microseconds after) noexcept = 0;
  // Clears the timer's expiry once it has come (on the loop).
  virtual void clear_timer() noexcept = 0;
  // The loop waits (on its thread, asynchronously) for what is armed or the timer, and
  // runs `ready` once with the keys. Call again for the next. Loop only.
  virtual void async_next(Ready ready) = 0;
  // Cancels the loop's wait: `ready` does not run. Loop only.
  virtual void cancel() noexcept = 0;
};

}  // namespace graph::os

// The POSIX socket watch (Linux: poll for the waiting thread; for the loop an epoll set of
// its own, level-triggered and one-shot, watched by Asio as one descriptor).
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>
#include <vector>

#include <boost/asio/posix/stream_descriptor.hpp>

#include "graph/os/socket_watch.hpp"

namespace graph::os {
namespace {

Error system_error(int code) { return Error(ErrorKind::io, std::system_category().message(code)); }

// Two threads share this object but not its buffers: the waiting thread polls through fds_, the
// loop collects keys in keys_. The eventfd interrupts the first, and the timerfd sits in the epoll
// set to rouse the second.
class PosixSocketWatch final : public SocketWatch {
 public:
  // Takes over all three descriptors. loop_side_ and epoll_ hold the same one, so it must be
  // closed through loop_side_ alone.
  PosixSocketWatch(boost::asio::io_context& io, int epoll, int event, int timer)
      : loop_side_(io, epoll), epoll_(epoll), event_(event), timer_(timer) {}
  ~PosixSocketWatch() override {
    ::close(event_);
    ::close(timer_);
    // loop_side_ closes the epoll set.
  }
  PosixSocketWatch(const PosixSocketWatch&) = delete;
  PosixSocketWatch& operator=(const PosixSocketWatch&) = delete;

  // Blocks without a timeout until a socket has something to report or wake() is called. `ready`
  // needs at least as many elements as `sockets`; the eventfd is polled last so that the indices
  // of both spans match fds_.
  void wait(std::span<const NativeSocket> sockets, std::span<bool> ready) override {
    fds_.clear();
    for (NativeSocket socket : sockets) fds_.push_back({static_cast<int>(socket), POLLIN, 0});
    fds_.push_back({event_, POLLIN, 0});
    int count;
    do count = ::poll(fds_.data(), fds_.size(), -1);
    while (count < 0 && errno == EINTR);
    // Any revents bit counts, including POLLHUP and POLLERR, so a broken connection shows as ready
    // too. If poll fails, every entry becomes false.
    for (std::size_t i = 0; i < sockets.size(); ++i) ready[i] = count > 0 && fds_[i].revents != 0;
    // Reading resets the eventfd's counter to zero, so several wakes collapse into one; left
    // unread, it would make every later poll return at once.
    if (count > 0 && fds_.back().revents != 0) {
      std::uint64_t value;
      [[maybe_unused]] auto read = ::read(event_, &value, sizeof value);
    }
  }

  // The counter keeps its value until read, so a wake that comes before wait() is not lost: the
  // next poll returns immediately.
  void wake() noexcept override {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(event_, &one, sizeof one);
  }

  // Registers the socket without EPOLLIN, so incoming data is not reported until arm(). The kernel
  // still reports errors and hang-ups, with `key` as the identification.
  Status add(NativeSocket socket, std::uint64_t key) override {
    epoll_event event{};
    event.events = EPOLLONESHOT;
    event.data.u64 = key;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, static_cast<int>(socket), &event) != 0) return fail(system_error(errno));
    return {};
  }
  void remove(NativeSocket socket) noexcept override {
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, static_cast<int>(socket), nullptr);
  }
  // One report mutes the socket until it is armed again. Data that arrived before this call still
  // counts, since the modification checks readiness anew.
  void arm(NativeSocket socket, std::uint64_t key) noexcept override { modify(socket, key, EPOLLIN | EPOLLONESHOT); }
  void disarm(NativeSocket socket, std::uint64_t key) noexcept override { modify(socket, key, EPOLLONESHOT); }

  // Fires once, as it_interval stays zero, and replaces an earlier setting. The minimum of 1
  // matters because a zero it_value would disarm the timer. For example, 2'500'000 microseconds
  // become 2 s and 500'000'000 ns.
  void start_timer(std::chrono::microseconds after) noexcept override {
    itimerspec spec{};
    const auto micros = std::max<std::int64_t>(after.count(), 1);
    spec.it_value.tv_sec = micros / 1'000'000;
    spec.it_value.tv_nsec = (micros % 1'000'000) * 1000;
    ::timerfd_settime(timer_, 0, &spec, nullptr);
  }
  // The timer is not one-shot in the epoll set: until its expiry is read here, each epoll_wait
  // reports it again.
  void clear_timer() noexcept override {
    std::uint64_t expiries;
    [[maybe_unused]] auto read = ::read(timer_, &expiries, sizeof expiries);
  }

  // Covers a single wait, so the caller asks again after each call of `ready`.
  void async_next(Ready ready) override {
    loop_side_.async_wait(boost::asio::posix::stream_descriptor::wait_read,
                          [this, ready = std::move(ready)](const boost::system::error_code& ec) {
                            if (ec) return;
                            // Everything that is ready now: with edge-triggered Asio above
                            // us, what is left here would not wake the loop again.
                            std::array<epoll_event, 32> events;
                            keys_.clear();
                            for (;;) {
                              const int count = ::epoll_wait(epoll_, events.data(), events.size(), 0);
                              for (int i = 0; i < count; ++i) keys_.push_back(events[i].data.u64);
                              // A full batch may have left more behind: 40 ready sockets come as
                              // 32, then 8, which ends the loop. A failed call, with a negative
                              // count, ends it too.
                              if (count < static_cast<int>(events.size())) break;
                            }
                            ready(keys_);
                          });
  }
  // The pending wait completes with an error and its `ready` is not called; a completion already
  // queued as successful still runs.
  void cancel() noexcept override {
    boost::system::error_code ignored;
    loop_side_.cancel(ignored);
  }

 private:
  void modify(NativeSocket socket, std::uint64_t key, std::uint32_t events) noexcept {
    epoll_event event{};
    event.events = events;
    event.data.u64 = key;
    ::epoll_ctl(epoll_, EPOLL_CTL_MOD, static_cast<int>(socket), &event);
  }

  boost::asio::posix::stream_descriptor loop_side_;
  const int epoll_;
  const int event_;
  const int timer_;
  std::vector<pollfd> fds_;          // the waiting thread's
  std::vector<std::uint64_t> keys_;  // the loop's
};

}  // namespace

bool has_socket_watch() noexcept { return true; }

// On success the caller owns the descriptor; if switching it to non-blocking fails, it is closed
// here. receive() relies on that mode to return instead of blocking.
Result<NativeSocket> release_socket(boost::asio::ip::tcp::socket& socket) {
  boost::system::error_code ec;
  const int fd = socket.release(ec);
  if (ec) return fail(ErrorKind::io, ec.message());
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    // Saved first, since close may overwrite errno.
    const int code = errno;
    ::close(fd);
    return fail(system_error(code));
  }
  return NativeSocket{fd};
}

// `into` must not be empty: recv would return 0 for it, which is taken as the peer's end of the
// connection. Errors other than an interruption or an empty socket give that same result.
Received receive(NativeSocket socket, std::span<char> into) noexcept {
  for (;;) {
    const ssize_t count = ::recv(static_cast<int>(socket), into.data(), into.size(), 0);
    if (count > 0) return {static_cast<std::size_t>(count), false, false};
    if (count == 0) return {0, false, true};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {0, true, false};
    return {0, false, true};
  }
}

void shut_down_socket(NativeSocket socket) noexcept { ::shutdown(static_cast<int>(socket), SHUT_RDWR); }
void close_socket(NativeSocket socket) noexcept { ::close(static_cast<int>(socket)); }

Result<std::unique_ptr<SocketWatch>> SocketWatch::create(boost::asio::io_context& io) {
  const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
  if (epoll < 0) return fail(system_error(errno));
  const int event = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (event < 0) {
    const int code = errno;
    ::close(epoll);
    return fail(system_error(code));
  }
  const int timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  epoll_event on_timer{};
  // No EPOLLONESHOT here, so the timer never needs re-arming; kTimerKey must differ from every
  // socket's key.
  on_timer.events = EPOLLIN;
  on_timer.data.u64 = kTimerKey;
  if (timer < 0 || ::epoll_ctl(epoll, EPOLL_CTL_ADD, timer, &on_timer) != 0) {
    const int code = errno;
    if (timer >= 0) ::close(timer);
    ::close(event);
    ::close(epoll);
    return fail(system_error(code));
  }
  return std::unique_ptr<SocketWatch>(std::make_unique<PosixSocketWatch>(io, epoll, event, timer));
}

}  // namespace graph::os

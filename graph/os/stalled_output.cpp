#include "graph/os/stalled_output.hpp"

#include <atomic>
#include <cstdint>

namespace graph::os {

namespace {

using Clock = std::chrono::steady_clock;

// Per stream: when the write that holds its lock began, in ticks since the clock's
// epoch; 0 while none does. One write at a time per stream, under the stream's lock.
std::atomic<Clock::rep> began[2] = {0, 0};

std::atomic<Clock::rep>& slot(Stream stream) noexcept { return began[stream == Stream::out ? 0 : 1]; }

}  // namespace

WriteInProgress::WriteInProgress(Stream stream) noexcept : stream_(stream) {
  // Never 0, which means idle.
  slot(stream_).store(Clock::now().time_since_epoch().count() | 1, std::memory_order_relaxed);
}

WriteInProgress::~WriteInProgress() { slot(stream_).store(0, std::memory_order_relaxed); }

Clock::duration oldest_write_in_progress() noexcept {
  const Clock::rep now = Clock::now().time_since_epoch().count();
  Clock::rep oldest = 0;
  for (const auto& one : began) {
    const Clock::rep since = one.load(std::memory_order_relaxed);
    if (since != 0 && now - since > oldest) oldest = now - since;
  }
  return Clock::duration(oldest);
}

}  // namespace graph::os

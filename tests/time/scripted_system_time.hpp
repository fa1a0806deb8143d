#pragma once
// A system clock that tests move by hand: reading gives the scripted time, blocking
// records the span and moves the time on by it, without waiting.

#include <chrono>
#include <cstdint>
#include <vector>

#include "graph/time/wall_clock.hpp"

namespace graph::time {

class ScriptedSystemTime final : public SystemTime {
 public:
  explicit ScriptedSystemTime(std::int64_t nanoseconds_since_epoch) : now_(nanoseconds_since_epoch) {}

  std::chrono::system_clock::time_point read() const noexcept override {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(now_)));
  }
  void block(std::chrono::nanoseconds span) const override {
    blocks_.push_back(span.count());
    now_ += span.count();
  }

  // Work between two sleeps.
  void advance(std::int64_t nanoseconds) { now_ += nanoseconds; }
  void set(std::int64_t nanoseconds_since_epoch) { now_ = nanoseconds_since_epoch; }
  std::int64_t nanoseconds() const { return now_; }
  // Each span blocked so far, in nanoseconds, and forgets them.
  std::vector<std::int64_t> take_blocks() { return std::exchange(blocks_, {}); }

 private:
  mutable std::int64_t now_;
  mutable std::vector<std::int64_t> blocks_;
};

inline constexpr std::int64_t seconds(double s) { return static_cast<std::int64_t>(s * 1e9); }

}  // namespace graph::time

#pragma once
// The wall clock: the node's time is the system's UTC clock. It has no state of its
// own; one shared instance serves the whole process.

#include <chrono>
#include <memory>
#include <string_view>

#include "graph/time/clock.hpp"

namespace graph::time {

// The text of the failure when the system clock reads a time before 1970.
inline constexpr std::string_view kBeforeEpochText = "Requested time is before UNIX epoch.";

// What the wall clock reads and blocks on. The operating system's clock in the node;
// tests give a scripted one so that sleeps and overruns can be checked without
// waiting.
class SystemTime {
 public:
  virtual ~SystemTime() = default;
  // The system's current UTC time. Any thread.
  virtual std::chrono::system_clock::time_point read() const noexcept = 0;
  // Blocks the calling thread for `span` (never below zero) of elapsed time.
  virtual void block(std::chrono::nanoseconds span) const = 0;
};

// The operating system's clock: system_clock for reading, a sleep of the calling
// thread for blocking.
const SystemTime& operating_system_time() noexcept;

class WallClock final : public Clock {
 public:
  WallClock() noexcept : source_(&operating_system_time()) {}
  // `source` must outlive the clock.
  explicit WallClock(const SystemTime& source) noexcept : source_(&source) {}

  // sec holds only the low 32 bits of the whole seconds since 1970, nsec the rest.
  // Fails with kBeforeEpochText when the system clock is set before 1970.
  Result<Time> now() const override;
  // Blocks for d.sec seconds plus d.nsec nanoseconds; a negative total returns at once.
  void sleep_for(Duration d) override;
  // Sleeps for t − now. A deadline already reached (zero or negative span) returns at
  // once; when now fails, returns that failure without blocking.
  Status sleep_until(Time t) override;
  // Returns at once: the wall clock is always running.
  void wait_for_start() override {}

 private:
  const SystemTime* source_;
};

// The process's one wall clock.
std::shared_ptr<Clock> wall_clock();

}  // namespace graph::time

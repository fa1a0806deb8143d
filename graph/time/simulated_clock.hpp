#pragma once
// The simulated clock: the node's time is whatever the last "/clock" message said,
// zero until the first one. Sleeps end when clock messages reach their deadlines, or
// when the node shuts down (wake_for_shutdown), so a node whose simulator is silent
// can still stop.
//
// Created by node initialisation when "/use_sim_time" is true, shared as the node
// clock and as the "/clock" subscription's sink, and kept for the life of the
// process. Not copyable or movable: sleeping threads hold pointers into it.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>

#include "graph/time/clock.hpp"
#include "graph/time/clock_sink.hpp"

namespace graph::time {

class SimulatedClock final : public Clock, public ClockSink {
 public:
  SimulatedClock() = default;
  SimulatedClock(const SimulatedClock&) = delete;
  SimulatedClock& operator=(const SimulatedClock&) = delete;

  // The time of the last clock message handled, zero before the first. Never fails.
  Result<Time> now() const override;

  // Sets the current time to `clock`, also when it goes backwards, and wakes every
  // waiter whose deadline is not later than it, earliest first, taking each out as
  // it is woken. Waiters with later deadlines keep waiting.
  void on_clock(Time clock) override;

  // Returns at once when d.sec or d.nsec is below zero; otherwise sleep_until(now + d).
  void sleep_for(Duration d) override;

  // Waits for the first clock message handled after this call whose time is not
  // earlier than `t`, even when the current time has already reached `t`. Returns
  // without looking at the clock again. Always succeeds.
  Status sleep_until(Time t) override;

  // Returns at once when the current time is not zero; otherwise waits for the first
  // clock message with a time other than zero.
  void wait_for_start() override;

  // Wakes every waiter, and from now on every sleep and wait returns at once.
  void wake_for_shutdown() override;
  // How many threads are waiting right now. For tests and diagnostics.
  std::size_t waiting() const;

 private:
  struct Waiter;
  // Adds a waiter for `deadline` and blocks on it; `lock` holds mutex_.
  void wait_locked(std::unique_lock<std::mutex>& lock, Time deadline);

  mutable std::mutex mutex_;
  Time current_;
  // Keyed by deadline in total nanoseconds; equal deadlines keep their arrival order.
  std::multimap<std::int64_t, Waiter*> waiters_;
  bool shut_down_ = false;
};

}  // namespace graph::time

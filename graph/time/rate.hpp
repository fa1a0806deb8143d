#pragma once
// The fixed-rate sleeper: ticks at start + k periods (k = 1, 2, 3 ...) of node time,
// whatever the work between two sleeps takes. A round that overruns is followed by
// sleeps that return at once until a deadline lies ahead again: missed ticks are
// made up back to back, none is skipped. It does not look at the running state.
//
// Created and used by one thread (the application's report loop); it owns no thread
// and shares ownership of the node clock, so the clock outlives it.

#include <memory>
#include <optional>

#include "graph/time/clock.hpp"

namespace graph::time {

// The period for `frequency` hertz: 1000000000 / frequency as a double, truncated
// toward zero to a signed 64-bit count of nanoseconds (not a number gives 0; beyond
// the 64-bit range gives its largest or smallest value), then sec = low 32 bits of
// count / 1000000000 and nsec = count mod 1000000000. 1.0 Hz gives 1 s 0 ns.
Duration period_for(double frequency) noexcept;

class Rate {
 public:
  // Waits for the clock to start (under simulated time: the first clock message with
  // a time other than zero; this can block for ever), then takes now as the start.
  static Rate create(std::shared_ptr<Clock> clock, double frequency);

  // Advances the deadline by one period and sleeps until it on the node clock.
  // When the wall clock cannot tell the time (set before 1970) there is no deadline
  // to sleep to: the sleep then lasts one period of elapsed time, so a loop keeps its
  // pace instead of spinning, and returns the clock's failure for the caller to
  // report. The first sleep after the clock can be read again starts the ticks
  // afresh from that moment.
  Status sleep();

  Duration period() const noexcept { return period_; }

 private:
  Rate(std::shared_ptr<Clock> clock, Duration period, std::optional<Time> start)
      : clock_(std::move(clock)), period_(period), next_(start) {}

  std::shared_ptr<Clock> clock_;
  Duration period_;
  // Empty while the clock cannot be read.
  std::optional<Time> next_;
};

}  // namespace graph::time

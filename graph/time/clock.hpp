#pragma once
// The node clock: the one time source of the node, chosen once at initialisation
// (the wall clock, or the simulated clock fed by "/clock") and shared by everyone who
// needs the node's time, as std::shared_ptr<Clock>. Every operation may be called
// from any thread.

#include "graph/error/error.hpp"
#include "graph/time/time.hpp"

namespace graph::time {

class Clock {
 public:
  virtual ~Clock() = default;

  // The node's current time. Cheap and allocation-free when it succeeds, so it can
  // stamp every log record. Only the wall clock fails: with the system clock set
  // before 1970 there is no time to give, and the error says so. A caller that only
  // stamps something (a /rosout record) should stamp the zero time and carry on; the
  // fixed-rate sleeper keeps its pace on its own (see rate.hpp).
  virtual Result<Time> now() const = 0;

  // Blocks the calling thread for `d` of this clock's time. A negative duration
  // returns at once (on the simulated clock: either field below zero).
  virtual void sleep_for(Duration d) = 0;

  // Blocks the calling thread until `t` of this clock's time. The wall clock returns
  // at once for a deadline that has passed and fails, without blocking, when it
  // cannot tell the time. The simulated clock always waits for the next clock
  // message that reaches `t`, and never fails.
  virtual Status sleep_until(Time t) = 0;

  // Blocks until the clock has started: at once for the wall clock, until the first
  // clock message with a time other than zero for the simulated clock.
  virtual void wait_for_start() = 0;
  // The node is shutting down: ends every sleep and wait in progress, and makes every
  // later one return at once, so that a thread asleep on a clock that no longer moves
  // (a silent simulator) can still leave. Called once the shutdown signal is set; any
  // thread. The wall clock's sleeps end by their deadlines, so it does nothing here.
  virtual void wake_for_shutdown() {}
};

}  // namespace graph::time

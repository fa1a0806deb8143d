#pragma once
// What the "/clock" subscription hands each decoded rosgraph_msgs/Clock message to.
// Kept apart from the simulated clock so that the subscription side depends only on
// this one call.

#include "graph/time/time.hpp"

namespace graph::time {

class ClockSink {
 public:
  virtual ~ClockSink() = default;

  // Takes the `clock` field of one message. Called on the subscription's delivery
  // thread, one message at a time; never fails and never blocks beyond a short lock.
  virtual void on_clock(Time clock) = 0;
};

}  // namespace graph::time

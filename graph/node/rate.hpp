#pragma once
// A fixed-rate sleeper on the node clock, for loops that run a few times a second.
// Made and used by one thread; owns no thread.

#include <optional>

#include "graph/time/rate.hpp"

namespace graph::node {

class Rate {
 public:
  // Waits for the node clock to start (under simulated time: the first clock message
  // with a time other than zero; this can last for ever), then ticks every
  // 1 / frequency seconds of node time from now. Needs an initialised node.
  explicit Rate(double frequency);

  // Sleeps until the next tick. When the wall clock cannot be read (set before 1970)
  // the sleep lasts one period and the diagnostic says why.
  void sleep();

 private:
  time::Rate rate_;
};

}  // namespace graph::node

#pragma once
// Public header of the graph library (through node.hpp).
// A fixed-rate sleeper on the node clock, for loops that run a few times a second.
// Made and used by one thread; owns no thread.

#include <memory>

namespace graph::time {
class Rate;
}  // namespace graph::time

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

  Rate(Rate&&) noexcept;
  Rate& operator=(Rate&&) noexcept;
  ~Rate();

 private:
  std::unique_ptr<time::Rate> rate_;  // the library's sleeper, behind the node's clock
};

}  // namespace graph::node

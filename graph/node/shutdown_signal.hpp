#pragma once
// The shutdown signal: one flag that goes from clear to set once and stays set.
// Writers set it after the shutdown hook has run; the main thread polls it.

#include <atomic>

namespace graph::node {

class ShutdownSignal {
 public:
  void set() noexcept { set_.store(true, std::memory_order_release); }
  bool is_set() const noexcept { return set_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> set_{false};
};

}  // namespace graph::node

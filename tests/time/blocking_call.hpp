#pragma once
// Runs a call that may block on a thread of its own, so a test can feed clock
// messages meanwhile and see whether the call has returned. Deadlines are generous:
// they only keep a broken clock from hanging the test run.

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "graph/time/simulated_clock.hpp"
#include "tests/support/eventually.hpp"

namespace graph::time {

inline constexpr auto kGenerous = std::chrono::seconds(20);

// Polls `condition` every millisecond until it holds or kGenerous has passed; true
// when it held. A condition may drive the clock forward a step at each poll.
template <class Condition>
bool eventually(Condition condition) {
  return graph::test::eventually(std::move(condition), kGenerous, std::chrono::milliseconds(1));
}

class BlockingCall {
 public:
  // Starts `call` at once. `clock` is what the call may block on: if the test ends
  // with the call still blocked, the end of time is sent to it so the thread can be
  // joined.
  BlockingCall(SimulatedClock& clock, std::function<void()> call)
      : clock_(clock), thread_([this, call = std::move(call)] {
          call();
          returned_ = true;
        }) {}
  BlockingCall(const BlockingCall&) = delete;
  BlockingCall& operator=(const BlockingCall&) = delete;
  ~BlockingCall() {
    // The end of time may come before the call waits for it: sent again, polling,
    // until the call has returned.
    while (!returned_) {
      clock_.on_clock(Time{4294967295u, 999999999});
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    thread_.join();
  }

  bool returned() const { return returned_; }
  bool returns() const {
    return eventually([&] { return returned(); });
  }

 private:
  SimulatedClock& clock_;
  std::atomic<bool> returned_ = false;
  std::thread thread_;
};

// Waits until exactly `count` threads wait on `clock`.
inline bool waiting_becomes(const SimulatedClock& clock, std::size_t count) {
  return eventually([&] { return clock.waiting() == count; });
}

}  // namespace graph::time

#pragma once
// Waiting, by polling, for something that other threads bring about. The limit only
// keeps a broken build from hanging the run; no test asserts on how fast.

#include <chrono>
#include <thread>

namespace graph::test {

// Asks `condition` every `pause` until it holds or `limit` has passed, and once more
// then; gives whether it held.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(30),
                std::chrono::milliseconds pause = std::chrono::milliseconds(10)) {
  for (const auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    if (condition()) return true;
    std::this_thread::sleep_for(pause);
  }
  return condition();
}

}  // namespace graph::test

#pragma once
// Short busy waits for a condition that another running thread is about to make true,
// for hand-offs between threads where falling asleep and being woken costs more than
// the wait itself (a futex round trip and a wake-up of an idle processor).

#include <chrono>

namespace graph::util {

// Tells the processor that this is a spin loop: a sibling hardware thread gets the
// core, and the loop does not flood the memory system. A no-op where there is none.
inline void cpu_relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Polls `done()` until it is true or `limit` has passed, and gives its last value.
// Reads the clock only every few polls. Never sleeps; any thread.
template <class Done>
bool spin_until(Done&& done, std::chrono::nanoseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    for (int i = 0; i < 32; ++i) {
      if (done()) return true;
      cpu_relax();
    }
    if (std::chrono::steady_clock::now() >= end) return done();
  }
}

}  // namespace graph::util

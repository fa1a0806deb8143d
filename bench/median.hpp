#pragma once
// The statistic of the decoding benchmarks: the median time of many repeats of one
// step, which a stray preemption or page fault moves less than a mean.

#include <algorithm>
#include <chrono>
#include <vector>

namespace bench {

// Median nanoseconds of `rounds` calls of `step` (at least one).
template <class Step>
double median_ns(int rounds, Step step) {
  rounds = std::max(rounds, 1);
  std::vector<double> times;
  times.reserve(static_cast<std::size_t>(rounds));
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    step();
    times.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count());
  }
  std::nth_element(times.begin(), times.begin() + rounds / 2, times.end());
  return times[static_cast<std::size_t>(rounds / 2)];
}

// Makes the compiler take the bytes at `p` as read, so that a copy into them is kept.
inline void keep(const void* p) { asm volatile("" : : "r"(p) : "memory"); }

}  // namespace bench

#pragma once
// The benchmark's clock: nanoseconds of CLOCK_MONOTONIC, which the harness, the
// publishers and the line stamper share, so that a send time written into a message and
// the moment its line arrives can be subtracted. Header-only and C++17: the roscpp peer,
// built apart from our library, includes it too.

#include <time.h>

#include <cstdint>

namespace bench {

inline std::int64_t now_ns() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace bench

#pragma once
// The benchmark publisher's event lines on standard output ("registered <ns>",
// "connected <ns> <callerid>", ...), which the harness reads as they come. Times are
// nanoseconds of the monotonic clock that the harness and the line stamper share.

#include <chrono>
#include <cstdint>
#include <string_view>

namespace bench {

// Nanoseconds of std::chrono::steady_clock (CLOCK_MONOTONIC on Linux).
inline std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Writes `line` and a line feed to standard output in one write, under a lock, and
// flushes it. Any thread may call it.
void emit(std::string_view line);

}  // namespace bench

#pragma once
// The benchmark publisher's event lines on standard output ("registered <ns>",
// "connected <ns> <callerid>", ...), which the harness reads as they come. Times are
// bench::now_ns(), the monotonic clock that the harness and the line stamper share.

#include <string_view>

#include "bench/clock.hpp"

namespace bench {

// Writes `line` and a line feed to standard output in one write, under a lock, and
// flushes it. Any thread may call it.
void emit(std::string_view line);

}  // namespace bench

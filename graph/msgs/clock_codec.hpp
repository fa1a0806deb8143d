#pragma once
// rosgraph_msgs/Clock: one `clock` time (8 bytes).

#include <string>
#include <string_view>

#include "graph/error/error.hpp"
#include "graph/time/time.hpp"

namespace graph::msgs {

// The `clock` of a payload; bytes after the first 8 are ignored. Fails with
// "failed to fill whole buffer" when the payload has fewer than 8 bytes.
Result<time::Time> decode_clock_message(std::string_view payload);

// Appends a whole frame (uint32 8, sec, nsec).
void append_clock_frame(std::string& out, time::Time clock);

}  // namespace graph::msgs

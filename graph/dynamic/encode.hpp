#pragma once
// A value tree encoded back to the ROS 1 serialisation: the inverse of decode, byte
// for byte.

#include <string>

#include "graph/dynamic/value.hpp"
#include "graph/error/error.hpp"

namespace graph::dynamic {

// The payload of `message`. Fails (ErrorKind::protocol) when a value is not of its
// field's type, a fixed array has another length than its definition's, a string or
// array is too long for its uint32 count, or the payload would not fit a frame; the
// text names the field ("header.stamp: expected a time, got a string").
Result<std::string> encode(const Message& message);

// Appends a whole frame (uint32 N, then the payload) of `message`; `out` is left as it
// was on failure.
Status append_frame(std::string& out, const Message& message);

}  // namespace graph::dynamic

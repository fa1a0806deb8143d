#pragma once
// std_msgs/String: one `data` string.

#include <string>
#include <string_view>

#include "graph/error/error.hpp"

namespace graph::msgs {

// The `data` of a payload (the bytes after a frame's 4 length bytes). Bytes after the
// string are ignored. Fails with "failed to fill whole buffer" when the payload ends
// early, or with the UTF-8 reason when the bytes are not UTF-8 (ErrorKind::protocol).
Result<std::string> decode_string_message(std::string_view payload);

// Appends a whole frame (uint32 N, then the payload) carrying `data`.
// Fails when the payload would not fit a uint32 length.
Status append_string_frame(std::string& out, std::string_view data);

}  // namespace graph::msgs

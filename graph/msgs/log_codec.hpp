#pragma once
// rosgraph_msgs/Log: the record that the log call publishes on the log topic.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "graph/error/error.hpp"
#include "graph/time/time.hpp"

namespace graph::msgs {

// The level codes of rosgraph_msgs/Log; the `level` byte may hold any other value too.
inline constexpr std::uint8_t kLogDebug = 1;
inline constexpr std::uint8_t kLogInfo = 2;
inline constexpr std::uint8_t kLogWarn = 4;
inline constexpr std::uint8_t kLogError = 8;
inline constexpr std::uint8_t kLogFatal = 16;

struct LogRecord {
  std::uint32_t seq = 0;  // header.seq
  time::Time stamp;       // header.stamp
  std::string frame_id;   // header.frame_id
  std::uint8_t level = 0;
  std::string name;
  std::string msg;
  std::string file;
  std::string function;
  std::uint32_t line = 0;
  std::vector<std::string> topics;
};

// The payload's byte count for `record` (seq, stamp, frame_id, level, name, msg, file,
// function, line, topics), without the frame's 4 length bytes.
std::size_t log_payload_size(const LogRecord& record);

// Appends one whole frame (uint32 N, then the payload) to `out`, with `seq` and `stamp`
// in place of the record's own: the publication numbers and stamps a record as it
// encodes it, once for all its receivers. `out` may be a reused buffer; it grows once.
// Fails, appending nothing, when the payload would not fit a uint32 length.
Status append_log_frame(std::string& out, const LogRecord& record, std::uint32_t seq, time::Time stamp);
// The same with the record's own seq and stamp.
Status append_log_frame(std::string& out, const LogRecord& record);

}  // namespace graph::msgs

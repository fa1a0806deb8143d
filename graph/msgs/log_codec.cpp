#include "graph/msgs/log_codec.hpp"

#include <algorithm>

#include "graph/msgs/frame.hpp"
#include "graph/msgs/wire.hpp"

namespace graph::msgs {

std::size_t log_payload_size(const LogRecord& r) {
  std::size_t size = 4 + 8 + (4 + r.frame_id.size()) + 1 + (4 + r.name.size()) + (4 + r.msg.size()) +
                     (4 + r.file.size()) + (4 + r.function.size()) + 4 + 4;
  for (const auto& topic : r.topics) size += 4 + topic.size();
  return size;
}

Status append_log_frame(std::string& out, const LogRecord& r, std::uint32_t seq, time::Time stamp) {
  const std::size_t size = log_payload_size(r);
  // Each topic adds at least 4 bytes, so a size that fits also bounds the topic count.
  if (size > kMaxPayload) return fail(ErrorKind::protocol, std::string(kPayloadTooLarge));
  // One growth for the whole frame, but geometric, so that appending frame after frame
  // to one buffer stays linear.
  if (out.capacity() - out.size() < 4 + size) out.reserve(std::max(out.size() + 4 + size, 2 * out.capacity()));
  append_u32(out, static_cast<std::uint32_t>(size));
  append_u32(out, seq);
  append_u32(out, stamp.sec);
  append_u32(out, stamp.nsec);
  append_string(out, r.frame_id);
  out.push_back(static_cast<char>(r.level));
  append_string(out, r.name);
  append_string(out, r.msg);
  append_string(out, r.file);
  append_string(out, r.function);
  append_u32(out, r.line);
  append_u32(out, static_cast<std::uint32_t>(r.topics.size()));
  for (const auto& topic : r.topics) append_string(out, topic);
  return {};
}

Status append_log_frame(std::string& out, const LogRecord& record) {
  return append_log_frame(out, record, record.seq, record.stamp);
}

}  // namespace graph::msgs

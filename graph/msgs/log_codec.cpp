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
  const std::size_t start = out.size();
  if (out.capacity() - start < 4 + size) out.reserve(std::max(start + 4 + size, 2 * out.capacity()));
  // Sized once, so that the fields are written with no growth check each (a record per
  // message flat out makes that count).
  out.resize(start + 4 + size);
  WireWriter writer(out.data() + start);
  writer.put(static_cast<std::uint32_t>(size));
  writer.put(seq);
  writer.put(stamp.sec);
  writer.put(stamp.nsec);
  writer.text(r.frame_id);
  writer.put(r.level);
  writer.text(r.name);
  writer.text(r.msg);
  writer.text(r.file);
  writer.text(r.function);
  writer.put(r.line);
  writer.put(static_cast<std::uint32_t>(r.topics.size()));
  for (const auto& topic : r.topics) writer.text(topic);
  return {};
}

Status append_log_frame(std::string& out, const LogRecord& record) {
  return append_log_frame(out, record, record.seq, record.stamp);
}

}  // namespace graph::msgs

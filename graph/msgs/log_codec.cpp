#include "graph/msgs/log_codec.hpp"

#include <algorithm>
#include <string_view>

#include "graph/msgs/frame.hpp"

namespace graph::msgs {

std::size_t log_payload_size(const LogRecord& r) {
  std::size_t size = 4 + 8 + (4 + r.frame_id.size()) + 1 + (4 + r.name.size()) + (4 + r.msg.size()) +
                     (4 + r.file.size()) + (4 + r.function.size()) + 4 + 4;
  for (const auto& topic : r.topics) size += 4 + topic.size();
  return size;
}

namespace {

// Writes into room already made: the frame is sized once, so the fields need no
// growth check each (a record per message flat out makes that count).
class FrameCursor {
 public:
  explicit FrameCursor(char* at) : at_(at) {}
  void u32(std::uint32_t value) {
    for (int i = 0; i < 4; ++i) *at_++ = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
  void byte(std::uint8_t value) { *at_++ = static_cast<char>(value); }
  void text(std::string_view value) {
    u32(static_cast<std::uint32_t>(value.size()));
    at_ = std::copy(value.begin(), value.end(), at_);
  }

 private:
  char* at_;
};

}  // namespace

Status append_log_frame(std::string& out, const LogRecord& r, std::uint32_t seq, time::Time stamp) {
  const std::size_t size = log_payload_size(r);
  // Each topic adds at least 4 bytes, so a size that fits also bounds the topic count.
  if (size > kMaxPayload) return fail(ErrorKind::protocol, std::string(kPayloadTooLarge));
  // One growth for the whole frame, but geometric, so that appending frame after frame
  // to one buffer stays linear.
  const std::size_t start = out.size();
  if (out.capacity() - start < 4 + size) out.reserve(std::max(start + 4 + size, 2 * out.capacity()));
  out.resize(start + 4 + size);
  FrameCursor cursor(out.data() + start);
  cursor.u32(static_cast<std::uint32_t>(size));
  cursor.u32(seq);
  cursor.u32(stamp.sec);
  cursor.u32(stamp.nsec);
  cursor.text(r.frame_id);
  cursor.byte(r.level);
  cursor.text(r.name);
  cursor.text(r.msg);
  cursor.text(r.file);
  cursor.text(r.function);
  cursor.u32(r.line);
  cursor.u32(static_cast<std::uint32_t>(r.topics.size()));
  for (const auto& topic : r.topics) cursor.text(topic);
  return {};
}

Status append_log_frame(std::string& out, const LogRecord& record) {
  return append_log_frame(out, record, record.seq, record.stamp);
}

}  // namespace graph::msgs

#include "graph/tcpros/log_message.hpp"

#include <algorithm>
#include <cstring>

#include "graph/tcpros/frame.hpp"
#include "graph/tcpros/wire.hpp"

namespace graph::tcpros {

std::size_t log_payload_size(const LogRecord& r) {
  std::size_t size = 4 + 8 + (4 + r.frame_id.size()) + 1 + (4 + r.name.size()) + (4 + r.msg.size()) +
                     (4 + r.file.size()) + (4 + r.function.size()) + 4 + 4;
  for (const auto& topic : r.topics) size += 4 + topic.size();
  return size;
}

namespace {

// Writes little-endian fields into a buffer that is already sized for them: the frame
// is encoded with one growth of the output and plain copies, as it is on every log call.
class FieldWriter {
 public:
  explicit FieldWriter(char* at) : at_(at) {}
  void u32(std::uint32_t value) {
    for (int i = 0; i < 4; ++i) *at_++ = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
  void u8(std::uint8_t value) { *at_++ = static_cast<char>(value); }
  void text(std::string_view value) {
    u32(static_cast<std::uint32_t>(value.size()));
    std::memcpy(at_, value.data(), value.size());
    at_ += value.size();
  }

 private:
  char* at_;
};

}  // namespace

Status append_log_frame(std::string& out, const LogRecord& r, std::uint32_t seq, time::Time stamp) {
  const std::size_t size = log_payload_size(r);
  // Each topic adds at least 4 bytes, so a size that fits also bounds the topic count.
  if (size > kMaxPayload) return fail(ErrorKind::protocol, std::string(kPayloadTooLarge));
  const std::size_t start = out.size();
  // One growth for the whole frame, but geometric, so that appending frame after frame
  // to one buffer stays linear.
  if (out.capacity() - start < 4 + size) out.reserve(std::max(start + 4 + size, 2 * out.capacity()));
  out.resize(start + 4 + size);
  FieldWriter w(out.data() + start);
  w.u32(static_cast<std::uint32_t>(size));
  w.u32(seq);
  w.u32(stamp.sec);
  w.u32(stamp.nsec);
  w.text(r.frame_id);
  w.u8(r.level);
  w.text(r.name);
  w.text(r.msg);
  w.text(r.file);
  w.text(r.function);
  w.u32(r.line);
  w.u32(static_cast<std::uint32_t>(r.topics.size()));
  for (const auto& topic : r.topics) w.text(topic);
  return {};
}

Status append_log_frame(std::string& out, const LogRecord& record) {
  return append_log_frame(out, record, record.seq, record.stamp);
}

}  // namespace graph::tcpros

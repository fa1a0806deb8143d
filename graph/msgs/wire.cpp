/*
 * Writes and reads integers byte by byte with shifts, so the result does not depend on the host's
 * byte order. The WireReader reads all go through take, the one place that checks the remaining
 * length and moves at_.
 */
#include "graph/msgs/wire.hpp"

namespace graph::msgs {

void append_u32(std::string& out, std::uint32_t value) {
  const char bytes[4] = {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF),
                         static_cast<char>((value >> 16) & 0xFF), static_cast<char>((value >> 24) & 0xFF)};
  out.append(bytes, 4);
}

void append_string(std::string& out, std::string_view text) {
  append_u32(out, static_cast<std::uint32_t>(text.size()));
  out.append(text);
}

void store_u32(std::string& out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint32_t load_u32(std::string_view bytes) {
  std::uint32_t value = 0;
  // The cast to uint8_t keeps a byte of 0x80 or more from being sign-extended over the others
  // where char is signed.
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(bytes[i]);
  return value;
}

Result<std::uint8_t> WireReader::u8() {
  auto bytes = take(1);
  if (!bytes) return forward_error(bytes);
  return static_cast<std::uint8_t>((*bytes)[0]);
}

Result<std::uint32_t> WireReader::u32() {
  auto bytes = take(4);
  if (!bytes) return forward_error(bytes);
  return load_u32(*bytes);
}

Result<std::string_view> WireReader::take(std::size_t count) {
  // at_ never passes the end, so this subtraction cannot wrap, whereas at_ + count could for a
  // huge count. A failed take leaves at_ unmoved.
  if (bytes_.size() - at_ < count) return fail(ErrorKind::protocol, std::string(kShortBuffer));
  auto bytes = bytes_.substr(at_, count);
  at_ += count;
  return bytes;
}

Result<std::string_view> WireReader::string_bytes() {
  auto count = u32();
  if (!count) return forward_error(count);
  return take(*count);
}

}  // namespace graph::msgs

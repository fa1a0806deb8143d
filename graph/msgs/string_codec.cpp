/*
 * Encodes and decodes a single length-prefixed string; the decoder checks for UTF-8, while the
 * encoder takes the bytes as given.
 */
#include "graph/msgs/string_codec.hpp"

#include <cstdint>
#include <limits>

#include "graph/msgs/frame.hpp"
#include "graph/msgs/wire.hpp"
#include "graph/util/utf8.hpp"

namespace graph::msgs {

Result<std::string> decode_string_message(std::string_view payload) {
  WireReader reader(payload);
  auto data = reader.string_bytes();
  if (!data) return forward_error(data);
  if (auto reason = util::utf8_error(*data)) return fail(ErrorKind::protocol, std::move(*reason));
  return std::string(*data);
}

Status append_string_frame(std::string& out, std::string_view data) {
  // The 4 is the string's own byte count, which the frame length includes: abc gives frame length
  // 7 and string count 3.
  if (data.size() > kMaxPayload - 4) return fail(ErrorKind::protocol, std::string(kPayloadTooLarge));
  append_u32(out, static_cast<std::uint32_t>(4 + data.size()));
  append_string(out, data);
  return {};
}

}  // namespace graph::msgs

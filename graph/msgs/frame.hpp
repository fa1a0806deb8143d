#pragma once
// The message frame: uint32 N, then N bytes of payload. No terminator, no checksum.

#include <cstdint>
#include <limits>
#include <string_view>

namespace graph::msgs {

// The largest payload that a frame's uint32 length can declare.
inline constexpr std::size_t kMaxPayload = std::numeric_limits<std::uint32_t>::max();
inline constexpr std::string_view kPayloadTooLarge = "message too large for a TCPROS frame";

// The payload of a whole frame (the bytes after its 4 length bytes); the caller
// passes a frame that holds at least those 4 bytes, as the frame reader returns it.
inline std::string_view frame_payload(std::string_view frame) { return frame.substr(4); }

}  // namespace graph::msgs

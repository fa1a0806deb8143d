#pragma once
// The caps on the sizes that a peer announces before it sends the bytes (a header's
// T, a frame's N), and the text of a refusal. A size above its cap is refused before
// anything of that size is allocated.

#include <cstdint>
#include <string>
#include <string_view>

namespace graph::tcpros {

// The largest header block that the node takes from a peer, at either end; real
// headers are a few kilobytes (the longest field is a message definition).
inline constexpr std::uint32_t kHeaderCap = 1u << 20;

// Followed by "<T> bytes exceeds the limit of <cap> bytes".
inline constexpr std::string_view kHeaderTooLarge = "connection header of ";
// Followed by "<N> bytes exceeds the limit of <cap> bytes".
inline constexpr std::string_view kFrameTooLarge = "message frame of ";

// The text of a declared size above its cap: `what` (kHeaderTooLarge or
// kFrameTooLarge) followed by "<size> bytes exceeds the limit of <cap> bytes".
std::string too_large_text(std::string_view what, std::uint32_t size, std::uint32_t cap);

}  // namespace graph::tcpros

#pragma once
// Base64 with the standard alphabet and "=" padding, as XML-RPC carries byte strings.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace graph::util {

// Appends the base64 text of `bytes` to `out`: standard alphabet, "=" padding, no
// line breaks. Pure; any thread.
void append_base64(std::string& out, std::span<const std::uint8_t> bytes);
std::string base64_encode(std::span<const std::uint8_t> bytes);

// The bytes that `text` encodes, or nullopt when it is not canonical padded base64:
// a length that is a multiple of 4, only the standard alphabet, "=" only as the last
// one or two characters. Whitespace and line breaks anywhere are rejected.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace graph::util

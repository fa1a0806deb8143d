#pragma once
// UTF-8 validation with the error texts that peers and users see.

#include <optional>
#include <string>
#include <string_view>

namespace graph::util {

// nullopt when `bytes` is valid UTF-8; otherwise the reason:
// "invalid utf-8 sequence of <n> bytes from index <i>" for a sequence that can never
// become valid, or "incomplete utf-8 byte sequence from index <i>" when the text ends
// inside a sequence that could still have been completed.
std::optional<std::string> utf8_error(std::string_view bytes);

// `bytes` with every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace graph::util

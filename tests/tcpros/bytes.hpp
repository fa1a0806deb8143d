#pragma once
// Small helpers for writing expected wire bytes in tests.

#include <cstdint>
#include <string>
#include <string_view>

namespace graph::tcpros::test {

inline std::string u32(std::uint32_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF), static_cast<char>((v >> 16) & 0xFF),
          static_cast<char>((v >> 24) & 0xFF)};
}

// A length-prefixed string as on the wire.
inline std::string str(std::string_view s) { return u32(static_cast<std::uint32_t>(s.size())) + std::string(s); }

}  // namespace graph::tcpros::test

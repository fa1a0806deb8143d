#include "graph/util/utf8.hpp"

#include <cstdint>

#include "graph/util/concat.hpp"

namespace graph::util {

namespace {

struct Scan {
  std::size_t valid_up_to;
  std::size_t error_len;  // 0: the text ended inside a sequence
  bool ok;
};

// Walks the text; on failure reports where the valid prefix ends and how many bytes
// the broken sequence spans (the maximal prefix of a well-formed sequence, at least 1).
Scan scan(std::string_view s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    std::uint8_t b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t width;
    std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b >= 0xC2 && b <= 0xDF) width = 2;
    else if (b == 0xE0) {
      width = 3;
      lo = 0xA0;
    } else if (b >= 0xE1 && b <= 0xEC) width = 3;
    else if (b == 0xED) {
      width = 3;
      hi = 0x9F;
    } else if (b >= 0xEE && b <= 0xEF) width = 3;
    else if (b == 0xF0) {
      width = 4;
      lo = 0x90;
    } else if (b >= 0xF1 && b <= 0xF3) width = 4;
    else if (b == 0xF4) {
      width = 4;
      hi = 0x8F;
    } else return {i, 1, false};
    for (std::size_t k = 1; k < width; ++k) {
      if (i + k >= n) return {i, 0, false};
      std::uint8_t c = p[i + k];
      bool fits = k == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
      if (!fits) return {i, k, false};
    }
    i += width;
  }
  return {n, 0, true};
}

}  // namespace

std::optional<std::string> utf8_error(std::string_view bytes) {
  Scan r = scan(bytes);
  if (r.ok) return std::nullopt;
  if (r.error_len == 0) return concat("incomplete utf-8 byte sequence from index ", r.valid_up_to);
  return concat("invalid utf-8 sequence of ", r.error_len, " bytes from index ", r.valid_up_to);
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    Scan r = scan(bytes);
    out.append(bytes.substr(0, r.valid_up_to));
    if (r.ok) break;
    out.append("\xEF\xBF\xBD");
    std::size_t skip = r.error_len == 0 ? bytes.size() - r.valid_up_to : r.error_len;
    bytes.remove_prefix(r.valid_up_to + skip);
  }
  return out;
}

}  // namespace graph::util

/*
 * Renders texts as one bracketed, quoted line, decoding each item one UTF-8 sequence at a time and
 * choosing between a short escape, a hex escape and the unchanged bytes. The decoding helpers do
 * not check their input, so render_text_list first replaces malformed bytes. An empty list gives
 * [].
 */
#include "graph/node/text_list.hpp"

#include <charconv>
#include <cstdint>
#include <string_view>

#include <re2/re2.h>

#include "graph/util/utf8.hpp"

namespace graph::node {
namespace {

// Non-ASCII characters that are escaped: the C1 controls and the combining marks.
const RE2& escaped_beyond_ascii() {
  static const RE2 pattern(R"([\p{Cc}\p{M}])");
  return pattern;
}

// The length of the UTF-8 sequence that starts with `lead` (valid text assumed).
std::size_t sequence_length(unsigned char lead) {
  // The lead byte alone decides: 0xC3 is below 0xE0, so 2 bytes.
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

// Joins the payload bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
std::uint32_t code_point(std::string_view sequence) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(sequence[i])); };
  switch (sequence.size()) {
    case 1: return byte(0);
    case 2: return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3: return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    default: return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
  }
}

void append_unicode_escape(std::string& out, std::uint32_t cp) {
  char digits[8];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, cp, 16);
  out += "\\u{";
  out.append(digits, end);
  out += '}';
}

void append_item(std::string& out, std::string_view item) {
  out += '"';
  for (std::size_t i = 0; i < item.size();) {
    const std::size_t length = sequence_length(static_cast<unsigned char>(item[i]));
    const std::string_view sequence = item.substr(i, length);
    // Advances before the switch, whose `continue` goes straight to the next sequence.
    i += length;
    const std::uint32_t cp = code_point(sequence);
    switch (cp) {
      case '\\': out += "\\\\"; continue;
      case '"': out += "\\\""; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case '\0': out += "\\0"; continue;
      default: break;
    }
    // The regex runs only for non-ASCII characters, so plain ASCII text never pays for it.
    if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && RE2::FullMatch(sequence, escaped_beyond_ascii())))
      append_unicode_escape(out, cp);
    else out.append(sequence);
  }
  out += '"';
}

}  // namespace

std::string render_text_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    // Only a malformed item is converted; a valid one is read in place.
    if (util::utf8_error(items[i])) append_item(out, util::utf8_lossy(items[i]));
    else append_item(out, items[i]);
  }
  out += ']';
  return out;
}

}  // namespace graph::node

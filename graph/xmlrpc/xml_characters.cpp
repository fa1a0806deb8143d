/*
 * Decides whether text can stand in an XML 1.0 document. xml_text_error looks at plain text and
 * gives the reason for the first refusal, while holds_only_xml_characters looks at a whole
 * document and also checks its numeric references. Both begin with util::utf8_error, and the byte
 * tests that follow build on it.
 */
#include "graph/xmlrpc/xml_characters.hpp"

#include <cstdint>

#include "graph/util/concat.hpp"
#include "graph/util/utf8.hpp"

namespace graph::xmlrpc {
namespace {

// Leaves out the surrogates U+D800 to U+DFFF as well as U+FFFE and U+FFFF.
bool is_xml_character(std::uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

int digit_value(char c, unsigned base) {
  if (c >= '0' && c <= '9') return c - '0';
  if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Checks the reference starting at body[at] == '&', body[at + 1] == '#'; gives the
// position after its ";" or npos when it is malformed or names no XML character.
std::size_t check_reference(std::string_view body, std::size_t at) {
  std::size_t i = at + 2;
  unsigned base = 10;
  if (i < body.size() && body[i] == 'x') {
    base = 16;
    ++i;
  }
  std::uint32_t code = 0;
  std::size_t digits = 0;
  for (; i < body.size() && body[i] != ';'; ++i, ++digits) {
    const int d = digit_value(body[i], base);
    if (d < 0) return std::string_view::npos;
    code = code * base + static_cast<std::uint32_t>(d);
    // Tested after each digit, so `code` is at most 0x10FFFF before the next step and cannot
    // overflow 32 bits, however many digits come. "&#x41;" goes from 4 to 4 * 16 + 1 = 65 and is
    // accepted; "&#0;" passes here and is refused after the loop.
    if (code > 0x10FFFF) return std::string_view::npos;
  }
  if (digits == 0 || i == body.size() || !is_xml_character(code)) return std::string_view::npos;
  return i + 1;
}

// Gives the position after `close` when body[at] opens a section that ends with it.
std::size_t skip_section(std::string_view body, std::size_t at, std::string_view open, std::string_view close) {
  if (body.substr(at, open.size()) != open) return at;
  // The search starts after the opener so that "<!-->" does not close itself. A section that never
  // ends takes in the rest of the body.
  const std::size_t end = body.find(close, at + open.size());
  return end == std::string_view::npos ? body.size() : end + close.size();
}

std::string code_point_text(std::uint32_t c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string digits;
  for (int shift = c > 0xFFFF ? 20 : 12; shift >= 0; shift -= 4) digits += kHex[(c >> shift) & 0xF];
  return "U+" + digits;
}

}  // namespace

std::optional<std::string> xml_text_error(std::string_view text) {
  if (auto broken = util::utf8_error(text)) return broken;
  // Valid UTF-8 reaches no surrogate and nothing beyond U+10FFFF; what remains to
  // refuse are the control characters and U+FFFE/U+FFFF (EF BF BE/BF).
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    std::optional<std::uint32_t> refused;
    // The reads at i + 1 and i + 2 stay in range only because the UTF-8 check has passed: a lead
    // byte EF is then followed by two more bytes.
    if (byte < 0x20 && !is_xml_character(byte)) refused = byte;
    else if (byte == 0xEF && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
             static_cast<unsigned char>(text[i + 2]) >= 0xBE)
      refused = 0xFFFEu + (static_cast<unsigned char>(text[i + 2]) - 0xBEu);
    // The index counts bytes, not characters.
    if (refused) return util::concat("character ", code_point_text(*refused), " at index ", i);
  }
  return std::nullopt;
}

bool holds_only_xml_characters(std::string_view body) {
  if (util::utf8_error(body)) return false;
  for (char c : body) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
  }
  std::size_t at = 0;
  while (at < body.size()) {
    const std::size_t next = body.find_first_of("<&", at);
    if (next == std::string_view::npos) break;
    if (body[next] == '<') {
      // Inside comments, CDATA and processing instructions "&#" starts no reference, so the whole
      // section is jumped over; `after == next` means that no opener has matched yet.
      std::size_t after = skip_section(body, next, "<!--", "-->");
      if (after == next) after = skip_section(body, next, "<![CDATA[", "]]>");
      if (after == next) after = skip_section(body, next, "<?", "?>");
      at = after == next ? next + 1 : after;
    } else if (next + 1 < body.size() && body[next + 1] == '#') {
      at = check_reference(body, next);
      if (at == std::string_view::npos) return false;
    } else {
      at = next + 1;
    }
  }
  return true;
}

}  // namespace graph::xmlrpc

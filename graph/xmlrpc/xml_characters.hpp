#pragma once
// The character check that the reader makes before handing a body to the XML parser.
// The parser passes bytes through unchecked and keeps its texts NUL-terminated, so a
// reference such as "&#0;" would silently cut a text short and "&#xD800;" would
// produce bytes that are not UTF-8.

#include <optional>
#include <string>
#include <string_view>

namespace graph::xmlrpc {

// nullopt when XML 1.0 can carry `text` as character data: valid UTF-8 holding only
// characters that XML allows (see below). Otherwise the reason: the UTF-8 failure
// (util::utf8_error) or "character U+XXXX at index <byte index>". Pure.
std::optional<std::string> xml_text_error(std::string_view text);

// True when `body` is valid UTF-8, holds no control character other than tab, LF and
// CR, and every character reference ("&#N;" or "&#xH;") outside comments, CDATA
// sections and processing instructions is well formed and names a character that XML
// allows (tab, LF, CR, U+0020-U+D7FF, U+E000-U+FFFD, U+10000-U+10FFFF).
// Pure; linear in the body's length.
bool holds_only_xml_characters(std::string_view body);

}  // namespace graph::xmlrpc

#pragma once
// Writes XML-RPC bodies: one line of XML without whitespace between elements.
// Texts (strings, method names, member names and dates) are written so that an XML
// parser reads back exactly their characters: "&", "<" and ">" as entities and a
// carriage return as "&#13;" (a parser turns a raw one into a line feed); nothing
// else changes. A text XML 1.0 cannot carry at all has to be refused first
// (check_writable); the writer itself does not look.

#include <string>
#include <string_view>

#include "graph/error/error.hpp"
#include "graph/xmlrpc/value.hpp"

namespace graph::xmlrpc {

// The HTTP content type of the XML-RPC documents, calls and replies alike.
inline constexpr std::string_view kXmlContentType = "text/xml";

// The failure of check_writable (kind protocol): followed by the reason, for example
// "XML 1.0 cannot carry this text: character U+0001 at index 3".
inline constexpr std::string_view kNotXmlText = "XML 1.0 cannot carry this text: ";

// Succeeds when `text`, or every text in `value` (strings, dates, member names, at
// any depth), is one that XML 1.0 can carry: valid UTF-8 without control characters
// other than tab, LF and CR, and without U+FFFE/U+FFFF. Base64 bytes always can.
// Pure.
Status check_writable_text(std::string_view text);
Status check_writable(const Value& value);

// Appends "<value>...</value>" for `value` to `out`. Int as i4, Bool as 1/0, Double
// as the shortest fixed-notation text that reads back the same ("NaN", "inf",
// "-inf" for the special values), Struct members in map order. Pure; any thread.
void append_value(std::string& out, const Value& value);

// Appends the Double text alone, as written inside <double>.
void append_double_text(std::string& out, double number);

// `<?xml version="1.0"?><methodCall><methodName>M</methodName><params>` with one
// <param> per element of `params`, then `</params></methodCall>` and a line feed.
std::string write_call(std::string_view method, const Array& params);

// The endpoint's reply: `<?xml version="1.0"?><methodResponse><params><param>`
// VALUE `</param></params></methodResponse>` and a line feed.
std::string write_response(const Value& value);

}  // namespace graph::xmlrpc

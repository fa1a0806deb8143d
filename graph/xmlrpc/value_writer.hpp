#pragma once
// Writes XML-RPC bodies: one line of XML without whitespace between elements.
// Only "&" and "<" are escaped, in strings, method names, member names and dates.

#include <string>
#include <string_view>

#include "graph/xmlrpc/value.hpp"

namespace graph::xmlrpc {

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

#pragma once
// Short readable renderings of values, for error texts and debugging.

#include <string>

#include "graph/xmlrpc/value.hpp"

namespace graph::xmlrpc {

// A Python-like rendering: 1, True, 'text' (with \\ and \' escaped), 2.5, nan,
// <DateTime '20260101T00:00:00'>, <Base64 3 bytes>, [1, 'a'], {'k': 1}.
// Pure; any thread.
std::string render(const Value& value);

// What a conversion failure says it received, in the form "integer `1`",
// "string \"True\"", "boolean `true`", "floating point `2.5`",
// "date-time \"...\"", "byte string", "array", "struct".
std::string describe(const Value& value);

}  // namespace graph::xmlrpc

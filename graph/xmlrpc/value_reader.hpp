#pragma once
// Reads XML-RPC bodies (methodResponse for the client, methodCall for the endpoint).
// Pure functions of the body's bytes; any thread; no blocking.
//
// Before parsing, untyped values are made explicit (a <value> without a type element
// is a String). Element text is trimmed of spaces, tabs, CR and LF; comments are
// ignored and CDATA counts as text. Refused as unparseable: bodies that are not UTF-8
// or hold characters XML does not allow (raw or as references such as "&#0;"),
// documents with a DTD (so no entity of a peer's own is ever expanded), values nested
// deeper than kMaxValueDepth, and anything else that is not well-formed XML-RPC.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "graph/error/error.hpp"
#include "graph/xmlrpc/value.hpp"

namespace graph::xmlrpc {

// Reasons a body is refused: the error's text is exactly one of these (kind protocol).
inline constexpr std::string_view kUnparseableResponse = "Failed to parse XML-RPC response.";
inline constexpr std::string_view kBadDouble = "Failed to parse double";
inline constexpr std::string_view kBadBase64 = "Failed to parse base64";
inline constexpr std::string_view kBadFault = "Failed to decode fault structure";

// Arrays and structs nested deeper than this make a body unparseable, so a hostile
// peer cannot make the reader (or anything walking the value later) recurse without
// bound. ROS replies nest three levels at most.
inline constexpr std::size_t kMaxValueDepth = 64;

struct Fault {
  std::int32_t code = 0;
  std::string string;
  friend bool operator==(const Fault&, const Fault&) = default;
};

// A readable methodResponse: the param values in order, or a fault.
using Response = std::variant<Array, Fault>;

struct Call {
  std::string method;
  Array params;
  friend bool operator==(const Call&, const Call&) = default;
};

// Reads a methodResponse. Fails with kUnparseableResponse, kBadDouble, kBadBase64 or
// kBadFault.
Result<Response> read_response(std::string_view body);

// Reads a methodCall (params may be absent: no arguments). Every failure means the
// request is malformed (the endpoint answers HTTP 400); texts as for read_response.
Result<Call> read_call(std::string_view body);

// The untyped-value rewrites alone, applied in order over the whole body:
//   <value/>                                 -> <value><string></string></value>
//   <value> <string/> </value>               -> <value><string></string></value>
//   <value>TEXT WITHOUT < OR ></value>      -> <value><string>TEXT</string></value>
// (whitespace allowed where shown and before each closing ">"). Exposed for tests.
std::string make_untyped_values_explicit(std::string_view body);

}  // namespace graph::xmlrpc

#pragma once
// Conversions of a successful call's value to what the caller needs. Pure; any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "graph/error/error.hpp"
#include "graph/xmlrpc/value.hpp"

namespace graph::xmlrpc {

// Failures of to_bool, to_texts and to_integer are server_error call failures with the
// text "Server error: Response data has unexpected structure: <reason>", where reason
// reads "invalid value: <describe(value)>, expected <expectation>".
inline constexpr std::string_view kUnexpectedStructure = "Response data has unexpected structure: ";

// Bool, or the String "true" / "false" exactly. Expectation "a boolean".
Result<bool> to_bool(const Value& value);
// An Array of Strings only. Expectation "an array of strings" (for the whole value)
// or "a string" (for the first element that is not one).
Result<std::vector<std::string>> to_texts(const Value& value);
// Int, or a String holding a decimal integer with optional sign that fits 64 bits.
// Expectation "an integer".
Result<std::int64_t> to_integer(const Value& value);

// The method a subscriber calls on a publisher's endpoint to be told where to connect,
// and the one transport protocol that both sides of it offer.
inline constexpr std::string_view kRequestTopicMethod = "requestTopic";
inline constexpr std::string_view kTcprosProtocol = "TCPROS";

// The requestTopic answer: [int code, string statusMessage, [string protocol,
// string host, int port]]. Integer fields also take a String holding a decimal
// integer; arity must be exact at both levels.
struct ProtocolAnswer {
  std::int64_t code = 0;
  std::string status_message;
  std::string protocol;
  std::string host;
  std::int64_t port = 0;
  friend bool operator==(const ProtocolAnswer&, const ProtocolAnswer&) = default;
};

// Failure text of a record conversion (kind protocol).
inline constexpr std::string_view kRecordConversionFailed = "Failed to convert XML-RPC to structure.";

// Converts the params of a plain call's reply: one param is converted itself, any
// other number of params is converted as one Array of them.
Result<ProtocolAnswer> to_protocol_answer(const Array& params);

}  // namespace graph::xmlrpc

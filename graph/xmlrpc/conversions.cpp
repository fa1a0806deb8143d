/*
 * Turns loosely typed reply values into the bool, strings, integer or record a caller needs. The
 * field helpers signal a mismatch by an empty result and leave the choice of failure to the public
 * conversions: the single-value ones describe the offending value, while the record one gives one
 * fixed text whichever field was wrong.
 */
#include "graph/xmlrpc/conversions.hpp"

#include <optional>

#include "graph/util/concat.hpp"
#include "graph/util/signed_number.hpp"
#include "graph/xmlrpc/ros_reply.hpp"
#include "graph/xmlrpc/value_text.hpp"

namespace graph::xmlrpc {
namespace {

std::unexpected<Error> unexpected_structure(const Value& received, std::string_view expectation) {
  return fail(ErrorKind::server_error, util::concat(kServerErrorPrefix, kUnexpectedStructure,
                                                    "invalid value: ", describe(received), ", expected ", expectation));
}

// An integer field of a record: Int, or a String holding a decimal integer.
std::optional<std::int64_t> integer_field(const Value& value) {
  // Int 7 and String "7" both give 7; a text that does not parse gives nothing, like a value of
  // another type.
  if (const auto* i = value.get_if<std::int32_t>()) return *i;
  if (const auto* s = value.get_if<std::string>()) return util::parse_signed<std::int64_t>(*s);
  return std::nullopt;
}

const std::string* text_field(const Value& value) { return value.get_if<std::string>(); }

// The fields of a record of `arity` fields: an Array of exactly that many elements.
const Array* record_fields(const Value& value, std::size_t arity) {
  const Array* fields = value.get_if<Array>();
  // A longer array is refused as well as a shorter one, so callers may index up to arity - 1
  // without a further check.
  return fields && fields->size() == arity ? fields : nullptr;
}

}  // namespace

Result<bool> to_bool(const Value& value) {
  if (const bool* b = value.get_if<bool>()) return *b;
  if (const auto* s = value.get_if<std::string>()) {
    if (*s == "true") return true;
    if (*s == "false") return false;
  }
  return unexpected_structure(value, "a boolean");
}

Result<std::vector<std::string>> to_texts(const Value& value) {
  const Array* elements = value.get_if<Array>();
  if (!elements) return unexpected_structure(value, "an array of strings");
  std::vector<std::string> texts;
  texts.reserve(elements->size());
  for (const auto& element : *elements) {
    const auto* text = element.get_if<std::string>();
    // One bad element fails the whole conversion, and the text describes that element rather than
    // the array.
    if (!text) return unexpected_structure(element, "a string");
    texts.push_back(*text);
  }
  return texts;
}

Result<std::int64_t> to_integer(const Value& value) {
  if (auto number = integer_field(value)) return *number;
  return unexpected_structure(value, "an integer");
}

Result<ProtocolAnswer> to_protocol_answer(const Array& params) {
  // A single param [1, "ready", ["TCPROS", "host", 5000]] is itself the record; three params 1,
  // "ready", [...] form it together. The pointers taken below point into `whole`, so it must
  // outlive them.
  const Value whole = params.size() == 1 ? params[0] : Value(params);
  const Array* outer = record_fields(whole, 3);
  const Array* inner = outer ? record_fields((*outer)[2], 3) : nullptr;
  if (!inner) return fail(ErrorKind::protocol, std::string(kRecordConversionFailed));
  auto code = integer_field((*outer)[0]);
  const std::string* message = text_field((*outer)[1]);
  const std::string* protocol = text_field((*inner)[0]);
  const std::string* host = text_field((*inner)[1]);
  auto port = integer_field((*inner)[2]);
  if (!code || !message || !protocol || !host || !port)
    return fail(ErrorKind::protocol, std::string(kRecordConversionFailed));
  // Only the shape has been checked: the code is passed on as received, whether or not it reports
  // success.
  return ProtocolAnswer{*code, *message, *protocol, *host, *port};
}

}  // namespace graph::xmlrpc

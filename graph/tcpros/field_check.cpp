/*
 * Looks up one header field and compares it byte for byte with the expected value; a missing field
 * and a differing one give protocol errors with separate texts.
 */
#include "graph/tcpros/field_check.hpp"

#include "graph/util/concat.hpp"

namespace graph::tcpros {

Status check_field(const Header& header, std::string_view field, std::string_view expected) {
  auto found = header.find(field);
  if (found == header.end()) return fail(ErrorKind::protocol, util::concat(kDataField, field, kWithinHeaderMissing));
  if (found->second != expected)
    return fail(ErrorKind::protocol,
                util::concat(kDataField, field, kWithinHeaderMismatched, expected, kActual, found->second, "'"));
  return {};
}

}  // namespace graph::tcpros

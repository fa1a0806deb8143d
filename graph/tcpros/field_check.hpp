#pragma once
// Checking one field of a peer's connection header against the value we expect.

#include <string_view>

#include "graph/error/error.hpp"
#include "graph/tcpros/header.hpp"

namespace graph::tcpros {

// Pieces of the texts: "Data field '<field>' within header missing" and
// "Data field '<field>' within header mismatched. Expected: '<e>' Actual: '<a>'".
inline constexpr std::string_view kDataField = "Data field '";
inline constexpr std::string_view kWithinHeaderMissing = "' within header missing";
inline constexpr std::string_view kWithinHeaderMismatched = "' within header mismatched. Expected: '";
inline constexpr std::string_view kActual = "' Actual: '";

// Success when `header` holds `field` with exactly the bytes of `expected`. A "*" from
// the peer is an ordinary value here; callers that accept "*" test for it first.
// Fails with ErrorKind::protocol and one of the texts above.
Status check_field(const Header& header, std::string_view field, std::string_view expected);

}  // namespace graph::tcpros

#pragma once
// The publisher side of the TCPROS handshake: the checks of a subscriber's connection
// header and our answer. Pure functions; the connection itself is PublicationConnection's.

#include <string>
#include <string_view>

#include "graph/error/error.hpp"
#include "graph/msgs/type_identity.hpp"
#include "graph/tcpros/header.hpp"

namespace graph::tcpros {

// The value that a subscriber sends for md5sum or type to take any type.
inline constexpr std::string_view kAnyValue = "*";

// Checks a subscriber's header, first failure wins: md5sum (ours or "*"), type (ours
// or "*"), topic (exactly `topic`), callerid (present, any value). Other fields are
// ignored. Gives the subscriber's callerid; fails with the field-check texts.
Result<std::string> check_subscriber_header(const Header& header, const msgs::TypeIdentity& type,
                                            std::string_view topic);

// Our answer, exactly md5sum, type, topic, callerid and message_definition, and
// latching=1 for a latched publication (an unlatched one sends no latching field, as
// the log topic always has).
std::string publication_header(const msgs::TypeIdentity& type, std::string_view topic, std::string_view caller_id,
                               bool latch = false);

// The answer to a refused subscriber: one `error` field holding `reason`.
std::string refusal_header(std::string_view reason);

}  // namespace graph::tcpros

#pragma once
// The publisher side of the TCPROS handshake: read the subscriber's connection
// header, check it, answer with our own.

#include <string>
#include <string_view>

#include "graph/error/error.hpp"
#include "graph/tcpros/header.hpp"
#include "graph/tcpros/socket_reader.hpp"
#include "graph/tcpros/subscriber_link.hpp"
#include "graph/tcpros/type_identity.hpp"

namespace graph::tcpros {

// The diagnostic of a failed handshake: "Failed to connect to topic '<topic>'",
// then "\nCaused by:" and the cause.
inline constexpr std::string_view kFailedToConnectToTopic = "Failed to connect to topic '";

// The value that a subscriber sends for md5sum or type to take any type.
inline constexpr std::string_view kAnyValue = "*";

// Checks a subscriber's header, first failure wins: md5sum (ours or "*"), type (ours
// or "*"), topic (exactly `topic`), callerid (present, any value). Other fields are
// ignored. Gives the subscriber's callerid; fails with the field-check texts.
Result<std::string> check_subscriber_header(const Header& header, const TypeIdentity& type, std::string_view topic);

// Our answer, exactly md5sum, type, topic, callerid and message_definition.
std::string publisher_header(const TypeIdentity& type, std::string_view topic, std::string_view caller_id);

// The whole handshake on a freshly accepted link: reads the header block (with the
// default size cap), checks it, writes `our_header`, and records the callerid in the
// link. Blocks the calling thread until done, failed, or `deadline` has passed (the
// cause is then kReadTimedOut or kWriteTimedOut, and the link's socket is closed).
Status handshake(SubscriberLink& link, const TypeIdentity& type, std::string_view topic,
                 std::string_view our_header, Deadline deadline);

// "Failed to connect to topic '<topic>'" followed by the cause's chain.
std::string handshake_failure_text(std::string_view topic, const Error& cause);

}  // namespace graph::tcpros

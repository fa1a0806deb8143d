#pragma once
// The diagnostic of a connection whose handshake failed, at either end: a connection to a
// publisher that we could not open, or a subscriber of our publication whose header
// we refused or that ran out of time.

#include <string>
#include <string_view>

#include "graph/error/error.hpp"

namespace graph::tcpros {

// The diagnostic of a failed handshake: "Failed to connect to topic '<topic>'",
// then "\nCaused by:" and the cause.
inline constexpr std::string_view kFailedToConnectToTopic = "Failed to connect to topic '";

// "Failed to connect to topic '<topic>'" followed by the cause's chain.
std::string handshake_failure_text(std::string_view topic, const Error& cause);

}  // namespace graph::tcpros

#pragma once
// Texts of the node core that users and peers see.

#include <string_view>

namespace graph::node::texts {

inline constexpr std::string_view error_while_unloading = "Error while unloading: ";
inline constexpr std::string_view logging_error = "Logging error: ";
// "Failed to register publisher for topic '<topic>': <call failure>"
inline constexpr std::string_view failed_to_register_publisher = "Failed to register publisher for topic '";
// "Failed to subscribe to all publishers of topic '<topic>': <last failure's text>"
inline constexpr std::string_view failed_to_subscribe_all = "Failed to subscribe to all publishers of topic '";
// "Attempted to connect to <existing type> topic '<topic>' with message type <new type>"
inline constexpr std::string_view attempted_to_connect = "Attempted to connect to ";
// "Private parameter '<key>' cannot be stored: <why its text cannot be sent>"
inline constexpr std::string_view private_parameter_refused = "Private parameter '";
inline constexpr std::string_view cannot_be_stored = "' cannot be stored: ";
inline constexpr std::string_view clock_subscription_failed = "Failed to subscribe to simulated clock";
inline constexpr std::string_view multiple_nodes = "Cannot initialize multiple nodes";
inline constexpr std::string_view not_initialised =
    "ROS is not initialized: the node must be initialized (graph::node::init) before logging";

}  // namespace graph::node::texts

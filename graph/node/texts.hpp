#pragma once
// Texts of the node core that users and peers see.

#include <string_view>

namespace graph::node::texts {

inline constexpr std::string_view kErrorWhileUnloading = "Error while unloading: ";
inline constexpr std::string_view kLoggingError = "Logging error: ";
// "Failed to register publisher for topic '<topic>': <call failure>"
inline constexpr std::string_view kFailedToRegisterPublisher = "Failed to register publisher for topic '";
// "Failed to subscribe to all publishers of topic '<topic>': <last failure's text>"
inline constexpr std::string_view kFailedToSubscribeAll = "Failed to subscribe to all publishers of topic '";
// "Attempted to connect to <existing type> topic '<topic>' with message type <new type>"
inline constexpr std::string_view kAttemptedToConnect = "Attempted to connect to ";
// "Topic '<topic>' is already advertised by this node with message type <type>"
inline constexpr std::string_view kAlreadyAdvertised = "Topic '";
inline constexpr std::string_view kAdvertisedWithType = "' is already advertised by this node with message type ";
// "Cannot publish on the released publication of '<topic>'"
inline constexpr std::string_view kPublishAfterRelease = "Cannot publish on the released publication of '";
// "Cannot publish <type> on topic '<topic>', advertised as <advertised type>"
inline constexpr std::string_view kPublishedWrongType = "Cannot publish ";
inline constexpr std::string_view kOnTopic = " on topic '";
inline constexpr std::string_view kAdvertisedAs = "', advertised as ";
// "Private parameter '<key>' cannot be stored: <why its text cannot be sent>"
inline constexpr std::string_view kPrivateParameterRefused = "Private parameter '";
inline constexpr std::string_view kCannotBeStored = "' cannot be stored: ";
inline constexpr std::string_view kClockSubscriptionFailed = "Failed to subscribe to simulated clock";
inline constexpr std::string_view kMultipleNodes = "Cannot initialize multiple nodes";
inline constexpr std::string_view kNotInitialised =
    "ROS is not initialized: the node must be initialized (graph::node::init) before logging";

}  // namespace graph::node::texts

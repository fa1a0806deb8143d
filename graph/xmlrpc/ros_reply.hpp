#pragma once
// Checks the ROS reply convention [code, statusMessage, value] of a call's outcome and
// turns every failure into a call failure: an Error of kind client_error or
// server_error whose text already starts with "Client error: " or "Server error: ".
// Pure; any thread.

#include <string>
#include <string_view>

#include "graph/error/error.hpp"
#include "graph/xmlrpc/value.hpp"
#include "graph/xmlrpc/value_reader.hpp"

namespace graph::xmlrpc {

inline constexpr std::string_view kClientErrorPrefix = "Client error: ";
inline constexpr std::string_view kServerErrorPrefix = "Server error: ";
inline constexpr std::string_view kCallFailed = "Failed to perform call to server: ";
// The transport reason the HTTP client gives when the reply body cannot be read.
inline constexpr std::string_view kFailedToReadDataSource = "Failed to read data source.";
inline constexpr std::string_view kThreeParametersExpected =
    "Response with three parameters (int code, str msg, value) expected from server, received: ";
// The start of every ErrorKind::communication text: a peer or the master answered, but
// not as the ROS API has it.
inline constexpr std::string_view kCommunicationFailure = "Failure in communication with ROS API: ";

// `outcome` is the call's reply as read by read_response, or a transport failure.
// A failure's text is the reason (HTTP client: a text naming the failed HTTP request,
// or kFailedToReadDataSource; reader: its own texts); it becomes
// "Client error: Failed to perform call to server: <reason>"; a failure that is
// already a client error (a call refused before sending, "Client error: Failed to
// serialize parameters: ...") stays as it is.
// A fault: "Client error: Unexpected fault #<code> received from server: <string>".
// Otherwise the params are opened while they are one Array, must be
// [Int code, String msg, value] and then: 1 gives the value, -1 "Client error: <msg>",
// 0 "Server error: <msg>", other codes
// "Server error: Bad response code \"<n>\" returned from server".
Result<Value> check_ros_reply(const Result<Response>& outcome);

// The same for the raw outcome of an HTTP exchange: `body` is the reply body or the
// transport failure (its text the reason, as above).
Result<Value> read_ros_reply(const Result<std::string>& body);

}  // namespace graph::xmlrpc

#pragma once
// Negotiating with one publisher named in a publisher list: ask its XML-RPC URI for
// the topic with requestTopic, check that it answers with TCPROS, and resolve the
// host and port it gives to the socket addresses to connect to.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "graph/error/error.hpp"

namespace graph::tcpros {

// Failure texts. "Could not connect to <topic>" is caused by the XML-RPC client's error.
inline constexpr std::string_view kBadUriProvided = "Bad URI provided: ";
inline constexpr std::string_view kCouldNotConnectTo = "Could not connect to ";
inline constexpr std::string_view kRequestTopicFault = "error";
inline constexpr std::string_view kCommunicationFailure = "Failure in communication with ROS API: ";
inline constexpr std::string_view kNonTcprosProtocol = "Publisher responded with a non-TCPROS protocol: ";

struct NegotiationRequest {
  std::string_view publisher_uri;
  std::string_view caller_id;  // ours
  std::string_view topic;      // resolved
  std::chrono::milliseconds time_limit;  // on the requestTopic call
};

// The socket addresses of the publisher's TCPROS side, in the resolver's order.
// Blocks the calling thread for the requestTopic call (at most `time_limit`) and for
// name resolution. Any thread; holds no lock.
Result<std::vector<boost::asio::ip::tcp::endpoint>> negotiate(const NegotiationRequest& request);

}  // namespace graph::tcpros

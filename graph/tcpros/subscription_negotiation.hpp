#pragma once
// Negotiating with one publisher named in a publisher list, on the node's loop: ask
// its XML-RPC URI for the topic with requestTopic, check that it answers with TCPROS,
// and resolve the host and port it gives to the socket addresses to connect to.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "graph/error/error.hpp"
#include "graph/xmlrpc/value.hpp"
#include "graph/xmlrpc/value_reader.hpp"

namespace graph::tcpros {

// Failure texts. "Could not connect to <topic>" is caused by the XML-RPC client's error.
inline constexpr std::string_view kBadUriProvided = "Bad URI provided: ";
inline constexpr std::string_view kCouldNotConnectTo = "Could not connect to ";
inline constexpr std::string_view kRequestTopicFault = "error";
inline constexpr std::string_view kNonTcprosProtocol = "Publisher responded with a non-TCPROS protocol: ";
// The look-up of the TCPROS host did not end within the negotiation's time limit:
// followed by the host.
inline constexpr std::string_view kLookUpTimedOut = "timed out looking up ";

// Makes one XML-RPC call of requestTopic: (uri, params, time limit, done), with the
// results of xmlrpc::async_call; `done` runs once, on a loop thread. Tests put a fake
// in its place.
using RequestTopicCall =
    std::function<void(std::string uri, const xmlrpc::Array& params, std::chrono::milliseconds time_limit,
                       std::function<void(Result<xmlrpc::Response>)> done)>;

// The real one: xmlrpc::async_call on `io`.
RequestTopicCall request_topic_over(boost::asio::io_context& io);

struct NegotiationRequest {
  std::string publisher_uri;
  std::string caller_id;                 // ours
  std::string topic;                     // resolved
  std::chrono::milliseconds time_limit;  // on the requestTopic call
};

// The socket addresses of the publisher's TCPROS side, in the resolver's order, or the
// negotiation's failure.
using Negotiated = std::function<void(Result<std::vector<boost::asio::ip::tcp::endpoint>>)>;

// Negotiates: requestTopic, then the look-up of the host it names, both within the
// request's one time limit and asynchronous on `io`. Returns at once; `done` runs once,
// on a loop thread.
void negotiate(boost::asio::io_context& io, NegotiationRequest request, const RequestTopicCall& call, Negotiated done);

// The check of a requestTopic outcome: the protocol's host and port (its low 16 bits),
// or the failure texts above.
struct PublisherAddress {
  std::string host;
  std::uint16_t port;
};
Result<PublisherAddress> check_request_topic_reply(Result<xmlrpc::Response> reply, std::string_view topic);

}  // namespace graph::tcpros

#pragma once
// What the node XML-RPC endpoint needs to know about the node behind it. The
// subscription and publication sides fill it in; the endpoint only reads through it.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "graph/error/error.hpp"

namespace graph::xmlrpc::endpoint {

// (topic, message type)
using TopicType = std::pair<std::string, std::string>;

// The outcome of applying a publisher list to the node's subscriptions of its topic;
// a failure's text goes into the publisherUpdate reply.
using PublishersApplied = std::function<void(Status applied)>;

class NodeView {
 public:
  virtual ~NodeView() = default;

  // The endpoint calls these on a thread of the node's I/O loop, or on its thread for
  // large requests, one request at a time per connection and for many connections at
  // once. They must return soon: at most a short lock, never a wait on the network.

  // A snapshot of the node's subscriptions, taken under the node's lock.
  virtual std::vector<TopicType> subscriptions() = 0;
  // A snapshot of the node's publications, taken under the node's lock.
  virtual std::vector<TopicType> publications() = 0;
  // The TCP port of the TCPROS listener of the node's publication of `topic`, or
  // nullopt when the node does not publish it.
  virtual std::optional<int> publication_port(std::string_view topic) = 0;
  // Starts applying a new publisher list (URIs in the order received) to the node's
  // subscription of `topic`; an update for a topic the node does not subscribe to is
  // a success. `topic` is only valid during the call. `done` is called exactly once,
  // from any thread: inline, or later once publishers have been asked for their
  // connections; the endpoint writes the publisherUpdate reply then.
  virtual void apply_publishers(std::string_view topic, std::vector<std::string> uris, PublishersApplied done) = 0;
};

// The shutdown request the node hands to the endpoint: runs the shutdown hook and
// then sets the shutdown signal. The endpoint calls it once, on a thread of the I/O
// loop, after an accepted shutdown method's reply has been written; it may block that
// thread for a bounded time (the hook's master call).
using ShutdownRequest = std::function<void()>;

}  // namespace graph::xmlrpc::endpoint

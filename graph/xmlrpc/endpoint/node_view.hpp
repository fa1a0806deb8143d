#pragma once
// What the node XML-RPC endpoint needs to know about the node behind it. The
// subscription and publication sides fill it in; the endpoint only reads through it.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace graph::xmlrpc::endpoint {

// (topic, message type)
using TopicType = std::pair<std::string, std::string>;

// The outcome of a publisher list: a failure text, or nullopt on success. Called
// exactly once, on any thread, possibly inline and possibly much later.
using PublishersApplied = std::function<void(std::optional<std::string> failure)>;

class NodeView {
 public:
  virtual ~NodeView() = default;

  // A snapshot of the node's subscriptions, taken under the node's lock. Called on
  // an endpoint worker thread; must not block for long.
  virtual std::vector<TopicType> subscriptions() = 0;
  // A snapshot of the node's publications, taken under the node's lock.
  virtual std::vector<TopicType> publications() = 0;
  // The TCP port of the TCPROS listener of the node's publication of `topic`, or
  // nullopt when the node does not publish it.
  virtual std::optional<int> publication_port(std::string_view topic) = 0;
  // Applies a new publisher list (URIs in the order received) to the node's
  // subscription of `topic`; an update for a topic the node does not subscribe to
  // is a success. Returns a failure text, or nullopt on success. May block while
  // publishers are asked for their connection (worker thread).
  virtual void apply_publishers(std::string_view topic, std::vector<std::string> uris, PublishersApplied done) = 0;
};

// The shutdown request the node hands to the endpoint: runs the shutdown hook and
// then sets the shutdown signal. The endpoint calls it once, from one of its own
// threads, after an accepted shutdown method.
using ShutdownRequest = std::function<void()>;

}  // namespace graph::xmlrpc::endpoint

#pragma once
// Public header of the graph library (through node.hpp).
// The subscription handle that subscribe gives the application: while it exists
// (and until release) the node is subscribed to its topic.

#include <memory>
#include <string>
#include <vector>

// The node's own parts behind a subscription (node/core.hpp, tcpros/subscription.hpp).
namespace graph::tcpros {
class Subscription;
}

namespace graph::node {

class Core;

class Subscription {
 public:
  // Made by subscribe, from the node's parts.
  Subscription(Core& core, std::shared_ptr<tcpros::Subscription> subscription, std::string topic);
  Subscription(Subscription&& other) noexcept;
  Subscription& operator=(Subscription&&) = delete;
  Subscription(const Subscription&) = delete;
  // Releases the subscription if release() has not.
  ~Subscription();

  // The resolved topic, for example /chatter.
  const std::string& topic() const noexcept { return topic_; }

  // A snapshot of the publishers' XML-RPC URIs that the subscription has negotiated
  // with, in ascending byte order. Takes the subscription's own short lock only: it
  // never waits for a publisher list being applied, nor on the network. Empty after
  // release.
  std::vector<std::string> known_publishers() const;

  // Withdraws the subscription: removes it from the node, stops its deliveries, then
  // calls unregisterSubscriber whatever its state; a failure of that call is only the
  // diagnostic "Error while unloading: <error>". Later calls do nothing. Blocks on
  // the master call.
  void release();

 private:
  Core* core_;
  std::shared_ptr<tcpros::Subscription> subscription_;
  std::string topic_;
};

}  // namespace graph::node

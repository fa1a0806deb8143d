#pragma once
// Public header of the graph library (through node.hpp).
// The subscription handle that subscribe gives the application: while it exists
// (and until release) the node is subscribed to its topic.

#include <memory>
#include <string>
#include <vector>

namespace graph::node {

// The node's own parts behind a subscription (core.hpp, topic_subscription.hpp).
class Core;
class TopicSubscription;

class Subscription {
 public:
  // Made by subscribe, from the node's parts.
  Subscription(Core& core, std::shared_ptr<TopicSubscription> subscription, std::string topic);
  Subscription(Subscription&& other) noexcept;
  Subscription& operator=(Subscription&&) = delete;
  Subscription(const Subscription&) = delete;
  // Releases the subscription if release() has not.
  ~Subscription();

  // The resolved topic, for example /chatter.
  const std::string& topic() const noexcept { return topic_; }

  // A snapshot of the publishers' XML-RPC URIs that the subscription has negotiated
  // with, in ascending byte order; waits while the node applies a publisher list.
  // Empty after release.
  std::vector<std::string> known_publishers() const;

  // Withdraws the subscription: removes it from the node, stops its deliveries, then
  // calls unregisterSubscriber whatever its state; a failure of that call is only the
  // diagnostic "Error while unloading: <error>". Later calls do nothing. Blocks on
  // the master call.
  void release();

 private:
  Core* core_;
  std::shared_ptr<TopicSubscription> subscription_;
  std::string topic_;
};

}  // namespace graph::node

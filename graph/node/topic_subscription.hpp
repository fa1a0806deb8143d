#pragma once
// The node's side of one TCPROS subscription: what the node core needs from it to
// apply publisher lists, report its known publishers and drop it. The TCPROS
// subscription implements it; tests give fakes.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "graph/error/error.hpp"

namespace graph::node {

// Decodes the payload of one frame (the bytes after its 4 length bytes) and hands the
// message on; returns the decoder's failure, which the subscription reports as
// "Failed to decode message: <reason>". On the subscription's delivery thread, one
// frame at a time.
using FrameHandler = std::function<Status(std::string_view payload)>;

class TopicSubscription {
 public:
  virtual ~TopicSubscription() = default;

  // Applies a publisher list: forgets the known publishers that it leaves out and
  // negotiates with the new ones in ascending order. Success, or the failure of the
  // last URI that failed. The node calls it under its subscriptions lock; blocks while
  // publishers are asked for their connection.
  virtual Status apply_publishers(const std::vector<std::string>& uris) = 0;

  // The known publishers' XML-RPC URIs, in ascending byte order. The node calls it
  // under its subscriptions lock.
  virtual std::vector<std::string> known_publishers() = 0;

  // Stops delivering: the handler is not called any more once this returns. Called
  // once, after the node has removed the subscription; the master is told by the node.
  virtual void release() = 0;
};

}  // namespace graph::node

#pragma once
// The node's side of one TCPROS subscription: what the node core needs from it to
// apply publisher lists, report its known publishers and drop it. The TCPROS
// subscription implements it; tests give fakes.

#include <chrono>
#include <functional>
#include <optional>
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

// The outcome of applying one publisher list.
using PublishersApplied = std::function<void(Status)>;

class TopicSubscription {
 public:
  virtual ~TopicSubscription() = default;

  // Applies a publisher list: forgets the known publishers that it leaves out and
  // negotiates with the new ones, side by side. Lists are applied one at a time, in the
  // order of these calls. `done` gets success, or the failure of the last URI in byte
  // order that failed, once the list's negotiations are over, or success once
  // `answer_within` is up when one is given; it runs once, on any thread (a loop
  // thread, or inside this call when there is nothing to negotiate), and at the latest
  // when the subscription is released. Never blocks: the node calls it without holding
  // any lock of its own.
  virtual void apply_publishers(std::vector<std::string> uris, std::optional<std::chrono::milliseconds> answer_within,
                                PublishersApplied done) = 0;

  // The known publishers' XML-RPC URIs, in ascending byte order. Never waits on the
  // network.
  virtual std::vector<std::string> known_publishers() = 0;

  // Stops delivering: no handler call starts once this returns. A call in progress is
  // waited for only briefly (a handler blocked on a full console must not hold up the
  // exit). Called once, after the node has removed the subscription; the master is told
  // by the node.
  virtual void release() = 0;
};

}  // namespace graph::node

#pragma once
// Public header of the graph library (through node.hpp).
// The publication handle that advertise gives the application: while it exists (and
// until release) the node publishes its topic, and publish sends a message to every
// subscriber of it.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "graph/error/error.hpp"
#include "graph/msgs/message_traits.hpp"

// The node's own parts behind a publication (node/core.hpp, tcpros/publication.hpp).
namespace graph::tcpros {
class Publication;
}

namespace graph::node {

class Core;

class Publication {
 public:
  // Made by advertise, from the node's parts; `type` is what publish accepts.
  Publication(Core& core, std::shared_ptr<tcpros::Publication> publication, std::string topic,
              std::shared_ptr<const msgs::TypeIdentity> type);
  Publication(Publication&& other) noexcept;
  // Releases what this handle held (as release() does), then takes `other`'s.
  Publication& operator=(Publication&& other) noexcept;
  Publication(const Publication&) = delete;
  Publication& operator=(const Publication&) = delete;
  // Releases the publication if release() has not.
  ~Publication();

  // The resolved topic, for example /chatter.
  const std::string& topic() const noexcept { return topic_; }
  // Subscribers connected now (their handshake done). Any thread; takes no lock.
  std::size_t subscriber_count() const noexcept;

  // Encodes `message` once and queues it for every subscriber (each has a drop-oldest
  // queue of the advertised size); a latched publication also keeps it for those that
  // come later. Never waits for the network. Any thread. Fails when M is not the
  // advertised type (type_mismatch), when the message does not encode (its encoder's
  // error), or after release.
  template <class M>
  Status publish(const M& message) {
    using Traits = msgs::MessageTraits<M>;
    return publish_frame(Traits::type(), [&message](std::string& out) { return Traits::encode(out, message); });
  }

  // Withdraws the publication: removes it from the node, closes its listener and
  // connections (on the loop, without waiting for a peer), then calls
  // unregisterPublisher; a failure of that call is only the diagnostic "Error while
  // unloading: <error>". Later calls do nothing. Blocks on the master call (within the
  // exit's shared limit once a shutdown has been requested).
  void release();

  // What publish does for every message type: `write` appends the whole frame (uint32
  // length and payload) of a message of `type`.
  Status publish_frame(const msgs::TypeIdentity& type, const std::function<Status(std::string& out)>& write);

 private:
  Core* core_;
  std::shared_ptr<tcpros::Publication> publication_;
  std::string topic_;
  std::shared_ptr<const msgs::TypeIdentity> type_;
};

}  // namespace graph::node

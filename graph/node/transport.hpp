#pragma once
// How the node core makes its TCPROS sides: the log-topic publication, the
// application's publications and the topic subscriptions. The real transport makes the TCPROS publication and
// subscription; tests give fakes that record what was made.

#include <cstddef>
#include <memory>
#include <string>

#include "graph/error/error.hpp"
#include "graph/msgs/type_identity.hpp"
#include "graph/tcpros/publication.hpp"
#include "graph/tcpros/subscription.hpp"
#include "graph/time/clock.hpp"

namespace graph::node {

// Who the node is towards its TCPROS peers; fixed at initialisation.
struct PeerIdentity {
  std::string caller_id;     // the node's full name
  std::string host_name;     // told to peers
  std::string bind_address;  // where listeners bind
};

class Transport {
 public:
  virtual ~Transport() = default;

  // A log-topic publication on `topic` (resolved), bound to the bind address, that
  // stamps records with `clock`. Called once, on the initialising thread.
  virtual Result<std::shared_ptr<tcpros::Publication>> create_log_publication(const PeerIdentity& peer,
                                                                              const std::string& topic,
                                                                              std::shared_ptr<time::Clock> clock) = 0;

  // An application's publication of `topic` (resolved) with `type`, which the
  // publication keeps alive, each subscriber with a drop-oldest queue of `queue_size`
  // frames, latched or not, bound to the bind address. Called on the advertising thread.
  virtual Result<std::shared_ptr<tcpros::Publication>> create_publication(
      const PeerIdentity& peer, const std::string& topic, std::shared_ptr<const msgs::TypeIdentity> type,
      std::size_t queue_size, bool latch) = 0;

  // A subscription of `topic` (resolved) with `type`, delivering through a drop-oldest
  // queue of `queue_size` frames to `handler` on a thread of its own. It knows no
  // publishers until a list is applied. Called on the subscribing thread.
  virtual Result<std::shared_ptr<tcpros::Subscription>> create_subscription(const PeerIdentity& peer,
                                                                            const std::string& topic,
                                                                            const msgs::TypeIdentity& type,
                                                                            std::size_t queue_size,
                                                                            tcpros::FrameHandler handler) = 0;
};

}  // namespace graph::node

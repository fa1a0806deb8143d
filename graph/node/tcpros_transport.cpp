// The real transport: makes the TCPROS subscriptions and the TCPROS publications (the
// log topic's and the application's), which the node core then speaks to through their own interfaces.
#include "graph/node/tcpros_transport.hpp"

#include "graph/tcpros/publication.hpp"
#include "graph/tcpros/subscription.hpp"

namespace graph::node {
namespace {

// Turns the node's requests for publications and subscriptions into TCPROS objects. Each create
// call builds a settings value from the peer identity, the topic and its own arguments, then
// passes it with the shared I/O context to the matching factory. The factory's Result goes back
// untouched, so a failure reaches the caller as it was reported. The class keeps nothing of what
// it makes: ownership leaves with the returned shared pointer.
class TcprosTransport final : public Transport {
 public:
  explicit TcprosTransport(boost::asio::io_context& io) : io_(io) {}

  Result<std::shared_ptr<tcpros::Publication>> create_log_publication(const PeerIdentity& peer,
                                                                      const std::string& topic,
                                                                      std::shared_ptr<time::Clock> clock) override {
    // Type, queue size and latch are not named here, so they keep the defaults of
    // PublicationSettings; the gather window is set for this publication only.
    tcpros::PublicationSettings settings{.bind_address = peer.bind_address,
                                         .topic = topic,
                                         .caller_id = peer.caller_id,
                                         .gather_window = tcpros::kLogGatherWindow};
    return tcpros::Publication::create(io_, std::move(settings), std::move(clock));
  }

  Result<std::shared_ptr<tcpros::Publication>> create_publication(const PeerIdentity& peer, const std::string& topic,
                                                                  std::shared_ptr<const msgs::TypeIdentity> type,
                                                                  std::size_t queue_size, bool latch) override {
    // Designated initializers must follow the order in which the struct declares its fields, so a
    // new setting has to be placed accordingly.
    tcpros::PublicationSettings settings{.bind_address = peer.bind_address,
                                         .topic = topic,
                                         .caller_id = peer.caller_id,
                                         .type = std::move(type),
                                         .queue_size = queue_size,
                                         .latch = latch,
                                         .answer_refusals = true,
                                         .nodelay_on_request = true};
    // The application's records are not log records: nothing stamps them.
    return tcpros::Publication::create(io_, std::move(settings), nullptr);
  }

  Result<std::shared_ptr<tcpros::Subscription>> create_subscription(const PeerIdentity& peer, const std::string& topic,
                                                                    const msgs::TypeIdentity& type,
                                                                    std::size_t queue_size,
                                                                    tcpros::FrameHandler handler) override {
    tcpros::SubscriptionSettings settings{
        .topic = topic, .type = type, .queue_size = queue_size, .caller_id = peer.caller_id};
    return tcpros::Subscription::create(io_, std::move(settings), std::move(handler));
  }

 private:
  // Held by reference, so the context must outlive this object.
  boost::asio::io_context& io_;
};

}  // namespace

Transport& tcpros_transport(boost::asio::io_context& io) {
  // Initialised once even when threads race to make the first call; a later call's `io` is
  // ignored. The object is never deleted, so no destructor runs at process exit while other
  // threads may still use it.
  static TcprosTransport* transport = new TcprosTransport(io);
  return *transport;
}

}  // namespace graph::node

#pragma once
// A subscription to one topic over TCPROS: its known publishers, the negotiation with
// each new publisher of a publisher list, the connections to them and the delivery of
// their messages to a message handler.
//
// Its parts (see their headers): the publisher lists and known publishers
// (subscription_publishers), its connections to publishers
// (subscription_connections, subscription_connection), the frame hand-off
// (subscription_frame_hand_off) and the callback thread (subscription_delivery).
// Everything that waits on the network runs on the node's loop.
//
// Lifetime and threads: the node makes one per subscribed topic; it owns the
// subscription's callback thread, the only thread the handler runs on, one call at a
// time. release() (or the destruction) ends it. Every other member may be called from
// any thread and never waits on the network.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "graph/error/error.hpp"
#include "graph/msgs/type_identity.hpp"
#include "graph/tcpros/header.hpp"
#include "graph/tcpros/subscription_limits.hpp"
#include "graph/tcpros/subscription_message_handler.hpp"
#include "graph/tcpros/subscription_negotiation.hpp"

namespace graph::tcpros {

struct SubscriptionSettings {
  std::string topic;               // resolved, for example /chatter
  const msgs::TypeIdentity& type;  // one of the constants of type_identity.hpp
  std::size_t queue_size;          // callback queue; 0 counts as 1
  std::string caller_id;           // the node's
  SubscriptionLimits limits = {};
  // How requestTopic is called; empty: xmlrpc::async_call on the subscription's loop.
  RequestTopicCall request_topic = {};
};

// The subscription as its owner sees it: the node core (which makes one per subscribed
// topic through the transport) and the tests, which give fakes of it to the core.
class Subscription {
 public:
  // How long release() waits for a callback in progress to return.
  static constexpr std::chrono::milliseconds kCallbackWait{500};

  // The TCPROS subscription: starts the callback thread. `handler` receives every
  // payload that reaches the callback queue's head. `io` is the node's loop, which
  // outlives the subscription's handlers (they hold what they use). Destroying it
  // releases it.
  static std::shared_ptr<Subscription> create(boost::asio::io_context& io, SubscriptionSettings settings,
                                              FrameHandler handler);

  virtual ~Subscription() = default;

  // The resolved topic.
  virtual const std::string& topic() const noexcept = 0;

  // Applies a publisher list (see subscription_publishers.hpp): forgets the known
  // publishers that it leaves out and negotiates with the new ones, side by side;
  // lists are applied one at a time in the order of these calls. `done` gets success
  // or the failure of the last URI, in byte order, that failed (or success once
  // `answer_within` is up, when given); it runs once, on any thread (a loop thread, or
  // inside this call when there is nothing to negotiate, as after the release), and at
  // the latest at the release. Never blocks: the node calls it holding no lock.
  virtual void apply_publishers(std::vector<std::string> uris, std::function<void(Status)> done,
                                std::optional<std::chrono::milliseconds> answer_within = std::nullopt) = 0;

  // The known publishers' XML-RPC URIs, in ascending byte order; none after the
  // release. Never waits on the network.
  virtual std::vector<std::string> known_publishers() const = 0;

  // The headers of the publishers currently connected.
  virtual std::vector<Header> connection_headers() const = 0;

  // Frames waiting in the callback queue, and those that newer ones pushed out so far.
  struct FrameCounts {
    std::size_t waiting;
    std::uint64_t dropped;
  };
  virtual FrameCounts frame_counts() const = 0;

  // From the moment it returns no callback starts. It waits up to kCallbackWait for a
  // callback in progress (not when called from inside the callback) and joins the
  // callback thread; a callback that stays blocked longer is left to end with the
  // process (detail::keep_until_exit). Connections are closed through the loop;
  // nothing waits for a peer. The master is told by the node, not here. Idempotent;
  // not concurrently with itself.
  virtual void release() = 0;
};

}  // namespace graph::tcpros

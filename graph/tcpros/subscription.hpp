#pragma once
// A subscription to one topic over TCPROS: its known publishers, the negotiation with
// each new publisher of a publisher list, the connections to them and the delivery of
// their messages to a message handler.
//
// Its parts (see their headers): the publisher lists and known publishers
// (subscription_publishers), the connection worker and its links to publishers
// (subscription_connection_worker, subscription_link), the frame hand-off
// (subscription_frame_hand_off) and the callback thread (subscription_delivery).
// Everything that waits on the network runs on the node's loop.
//
// Lifetime and threads: the node makes one per subscribed topic; it owns the
// subscription's callback thread, the only thread the handler runs on, one call at a
// time. release() (or the destructor) ends it. Every other member may be called from
// any thread and never waits on the network.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "graph/error/error.hpp"
#include "graph/msgs/type_identity.hpp"
#include "graph/tcpros/header.hpp"
#include "graph/tcpros/subscription_limits.hpp"
#include "graph/tcpros/subscription_message_handler.hpp"
#include "graph/tcpros/subscription_negotiation.hpp"

namespace graph::tcpros {

class ConnectionWorker;
class FrameHandOff;
class SubscriptionPublishers;

struct SubscriptionSettings {
  std::string topic;          // resolved, for example /chatter
  const msgs::TypeIdentity& type;   // one of the constants of type_identity.hpp
  std::size_t queue_size;     // callback queue; 0 counts as 1
  std::string caller_id;      // the node's
  SubscriptionLimits limits = {};
  // How requestTopic is called; empty: xmlrpc::async_call on the subscription's loop.
  RequestTopicCall request_topic = {};
};

class Subscription {
 public:
  // How long release() waits for a callback in progress to return.
  static constexpr std::chrono::milliseconds kCallbackWait{500};

  // Starts the callback thread. `handler` receives every payload that reaches the
  // callback queue's head. `io` is the node's loop, which outlives the subscription's
  // handlers (they hold what they use).
  Subscription(boost::asio::io_context& io, SubscriptionSettings settings, std::unique_ptr<MessageHandler> handler);
  // Releases.
  ~Subscription();
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;

  const std::string& topic() const noexcept { return topic_; }
  const msgs::TypeIdentity& type() const noexcept { return type_; }

  // Applies a publisher list (see subscription_publishers.hpp): lists are applied one at a
  // time in the order they come. `done` gets success or the failure of the last URI,
  // in byte order, that failed (or success once `answer_within` is up, when given); it
  // runs once, on any thread, possibly inline, and at the latest at the release.
  void apply_publishers(std::vector<std::string> uris, std::function<void(Status)> done,
                        std::optional<std::chrono::milliseconds> answer_within = std::nullopt);

  // The known publishers, in ascending byte order.
  std::vector<std::string> known_publishers() const;

  // The headers of the publishers currently connected.
  std::vector<Header> connection_headers() const;

  // Frames waiting in the callback queue, and those that newer ones pushed out so far.
  struct FrameCounts {
    std::size_t waiting;
    std::uint64_t dropped;
  };
  FrameCounts frame_counts() const;

  // From the moment it returns no callback starts. It waits up to kCallbackWait for a
  // callback in progress (not when called from inside the callback) and joins the
  // callback thread; a callback that stays blocked longer is left to end with the
  // process (detail::keep_until_exit). Connections are closed through the loop;
  // nothing waits for a peer. Idempotent; not concurrently with itself.
  void release();

 private:
  const std::string topic_;
  const msgs::TypeIdentity& type_;
  const std::shared_ptr<FrameHandOff> hand_off_;
  const std::shared_ptr<ConnectionWorker> worker_;
  const std::shared_ptr<SubscriptionPublishers> lists_;
  bool released_ = false;
  std::thread callback_thread_;
};

}  // namespace graph::tcpros

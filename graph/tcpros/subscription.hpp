#pragma once
// A subscription to one topic over TCPROS: its known publishers, the negotiation with
// each new publisher of a publisher list, the connections to them and the delivery of
// their messages to a message handler.
//
// Lifetime: the node makes one per subscribed topic, which starts its connection
// worker and its delivery thread; destroying it releases the subscription. Threads:
// apply_publishers() and known_publishers() are called under the node-wide lock (the
// node's, not ours), from the main thread or an endpoint worker; the handler runs on
// the delivery thread only, one call at a time.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <set>
#include <vector>

#include "graph/error/error.hpp"
#include "graph/tcpros/header.hpp"
#include "graph/tcpros/message_handler.hpp"
#include "graph/tcpros/subscriber_limits.hpp"
#include "graph/tcpros/type_identity.hpp"

namespace graph::tcpros {

namespace detail {
struct SubscriptionState;
}

struct SubscriptionSettings {
  std::string topic;          // resolved, for example /chatter
  const TypeIdentity& type;   // one of the constants of type_identity.hpp
  std::size_t queue_size;     // callback queue; 0 counts as 1
  std::string caller_id;      // the node's
  SubscriberLimits limits = {};
};

class Subscription {
 public:
  // Starts the connection worker and the delivery thread. `handler` receives every
  // payload that reaches the callback queue's head.
  Subscription(SubscriptionSettings settings, std::unique_ptr<MessageHandler> handler);
  // Releases: from the moment it returns the handler is not called any more (it waits
  // for a call in progress to return, unless called from inside the handler). The
  // threads end by themselves, readers at their next frame or as soon as their
  // connection is closed, which the release requests; it waits for none of them.
  ~Subscription();
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;

  const std::string& topic() const noexcept;
  const TypeIdentity& type() const noexcept;

  // Applies a publisher list: forgets the known publishers that it leaves out (their
  // connections stay open) and negotiates, in ascending byte order, with every listed
  // URI that is not known yet; each failure is reported as a diagnostic and the next
  // URI is tried. Success, or the last failure. Blocks for the requestTopic calls (each
  // within the limit), name resolution and room in the connection queue; connecting
  // itself happens on the worker.
  Status apply_publishers(const std::vector<std::string>& uris);

  // The known publishers, in ascending byte order. Never blocks for long.
  std::vector<std::string> known_publishers() const;

  // The headers of the publishers currently connected. Never blocks for long.
  std::vector<Header> connection_headers() const;

 private:
  // Negotiates with one URI and queues its connection requests.
  Status add_publisher(const std::string& uri);

  std::shared_ptr<detail::SubscriptionState> state_;
  // Changed only by apply_publishers; guarded by the node-wide lock and, for readers
  // of known_publishers that do not hold it, by state_'s lock.
  std::set<std::string> known_;
};

}  // namespace graph::tcpros

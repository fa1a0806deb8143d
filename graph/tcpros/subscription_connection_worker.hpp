#pragma once
// The connection worker of a subscription: its queue of connection requests (at most
// kMaxWaitingConnections waiting), carried out one at a time in the order they were
// queued, and the connections that stand. While it carries out a request it tells the
// frame hand-off, so that frames wait in the 8-frame buffer meanwhile.
//
// Lifetime: the subscription makes it and releases it; the handlers of its
// connections hold it as long as they run. Any thread may call it; it takes only its
// own short lock, and never waits.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "graph/tcpros/header.hpp"
#include "graph/tcpros/subscription_frame_hand_off.hpp"
#include "graph/tcpros/subscription_limits.hpp"
#include "graph/tcpros/subscription_link.hpp"

namespace graph::tcpros {

// A connection request that fails raises (level error) handshake_failure_text:
// "Failed to connect to topic '<topic>'", then "\nCaused by:" and the cause's chain.

class ConnectionWorker : public std::enable_shared_from_this<ConnectionWorker> {
 public:
  // Runs once: true when the request has its place in the queue, false when the worker
  // was released before it had.
  using Queued = std::function<void(bool queued)>;

  ConnectionWorker(boost::asio::io_context& io, SubscriptionIdentity us, SubscriptionLimits limits,
                   std::shared_ptr<FrameHandOff> hand_off);
  ConnectionWorker(const ConnectionWorker&) = delete;
  ConnectionWorker& operator=(const ConnectionWorker&) = delete;

  // Queues a request to connect to `address`. `queued` runs at once (on the calling
  // thread) when the queue has room, otherwise when the worker takes the next request
  // (on a loop thread): the request waits for room, not for being carried out.
  void request(const boost::asio::ip::tcp::endpoint& address, Queued queued);

  // The headers of the publishers currently connected.
  std::vector<Header> connection_headers() const;

  // Drops the waiting requests (their `queued` gets false) and closes every connection,
  // through their strands. Never blocks.
  void release();

 private:
  struct Open {
    std::shared_ptr<SubscriptionLink> connection;
    Header header;
  };

  // Starts the next request when the worker is idle.
  void carry_out_next();
  void opened(const std::shared_ptr<SubscriptionLink>& connection, Result<Header> header);
  void ended(const SubscriptionLink* connection);

  boost::asio::io_context& io_;
  const SubscriptionIdentity us_;
  const SubscriptionLimits limits_;
  const std::shared_ptr<FrameHandOff> hand_off_;

  mutable std::mutex mutex_;
  // Guarded by mutex_.
  std::deque<boost::asio::ip::tcp::endpoint> requests_;
  std::deque<std::pair<boost::asio::ip::tcp::endpoint, Queued>> waiting_for_room_;
  bool busy_ = false;
  bool released_ = false;
  std::shared_ptr<SubscriptionLink> opening_;
  std::vector<Open> open_;
};

}  // namespace graph::tcpros

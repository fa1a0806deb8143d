#pragma once
// The state that a subscription shares with its threads (connection worker, readers,
// delivery thread), under one lock. Owned jointly by the Subscription handle and those
// threads, so that a thread still finishing after the handle was released never refers
// to freed memory. Internal to the subscription.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "graph/tcpros/frame_queues.hpp"
#include "graph/tcpros/header.hpp"
#include "graph/tcpros/message_handler.hpp"
#include "graph/tcpros/subscriber_connection.hpp"
#include "graph/tcpros/subscriber_limits.hpp"
#include "graph/tcpros/type_identity.hpp"

namespace graph::tcpros::detail {

// An open connection and what the publisher said about itself.
struct PublisherConnection {
  std::shared_ptr<Link> link;
  std::shared_ptr<const std::string> caller_id;  // empty when the header had none
  Header header;
};

struct SubscriptionState {
  SubscriptionState(std::string topic_, const TypeIdentity& type_, std::size_t queue_size, std::string caller_id_,
                    std::unique_ptr<MessageHandler> handler_, SubscriberLimits limits_)
      : topic(std::move(topic_)),
        type(type_),
        caller_id(std::move(caller_id_)),
        limits(limits_),
        handler(std::move(handler_)),
        callback_queue(queue_size) {}

  // Fixed at construction.
  const std::string topic;
  const TypeIdentity& type;
  const std::string caller_id;
  const SubscriberLimits limits;
  const std::unique_ptr<MessageHandler> handler;

  std::mutex mutex;
  // Everything below is guarded by `mutex`.
  bool stopping = false;        // set once, by the release
  bool worker_gone = false;     // the connection worker has ended
  bool worker_waiting = false;  // the worker sleeps on worker_wake
  bool delivery_waiting = false;
  int room_waiters = 0;         // negotiations waiting for room in `requests`
  bool in_callback = false;
  std::thread::id delivery_thread;
  std::condition_variable worker_wake;     // requests, frames or stop
  std::condition_variable room;            // room in `requests`, or the worker gone
  std::condition_variable delivery_wake;   // a frame in the callback queue, or stop
  std::condition_variable callback_done;   // in_callback went false during a release

  std::deque<boost::asio::ip::tcp::endpoint> requests;  // at most kMaxWaitingConnections
  FrameRing frame_buffer{kFrameBufferFrames};
  FrameRing callback_queue;
  std::vector<std::shared_ptr<Link>> opening;  // the link the worker is opening
  std::vector<PublisherConnection> connections;
};

// The thread bodies. Each takes a share of the state and ends by itself once
// `stopping` is set (a reader after its next frame, or at once when its link is
// closed).
void run_connection_worker(std::shared_ptr<SubscriptionState> state);
void run_reader(std::shared_ptr<SubscriptionState> state, std::shared_ptr<Link> link,
                std::shared_ptr<const std::string> publisher);
void run_delivery(std::shared_ptr<SubscriptionState> state);

}  // namespace graph::tcpros::detail

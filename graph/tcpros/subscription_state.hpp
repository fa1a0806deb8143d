#pragma once
// The state that a subscription shares with its threads (connection worker, readers,
// delivery thread), under one lock. Owned jointly by the Subscription handle and those
// threads, so that a thread still finishing after the handle was released never refers
// to freed memory. Internal to the subscription.

#include <atomic>
#include <chrono>
#include <cstdint>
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

  // Counts of frames put into and taken from the callback queue, and the stop request,
  // for threads that spin for each other without the lock. Written under the lock.
  std::atomic<std::uint64_t> frames_queued{0};
  std::atomic<std::uint64_t> frames_taken{0};
  std::atomic<bool> stop_requested{false};

  std::mutex mutex;
  // Everything below is guarded by `mutex`.
  bool stopping = false;        // set once, by the release (and stop_requested with it)
  bool worker_gone = false;     // the connection worker has ended
  bool worker_waiting = false;  // the worker sleeps on worker_wake
  bool delivery_waiting = false;  // the delivery thread sleeps on delivery_wake, not yet woken
  int room_waiters = 0;         // negotiations waiting for room in `requests`
  int hand_off_waiters = 0;     // threads asleep in hand_over_frames until the delivery thread takes a frame
  bool in_callback = false;
  std::thread::id delivery_thread;
  std::condition_variable worker_wake;     // requests, frames or stop
  std::condition_variable room;            // room in `requests`, or the worker gone
  std::condition_variable delivery_wake;   // a frame in the callback queue, or stop
  std::condition_variable callback_done;   // in_callback went false during a release
  std::condition_variable frame_taken;     // the delivery thread took a frame or went into a callback

  std::deque<boost::asio::ip::tcp::endpoint> requests;  // at most kMaxWaitingConnections
  FrameRing frame_buffer{kFrameBufferFrames};
  FrameRing callback_queue;
  std::vector<std::shared_ptr<Link>> opening;  // the link the worker is opening
  std::vector<PublisherConnection> connections;
};

// How long a hand-over waits for an idle delivery thread to take a frame from a full
// callback queue before it pushes out the oldest one (see hand_over_frames), and how
// much of that it spends spinning before it sleeps.
inline constexpr std::chrono::milliseconds kIdleDeliveryWait{5};
inline constexpr std::chrono::microseconds kIdleDeliverySpin{50};
// How long the delivery thread spins for the next frame before it sleeps, when frames
// have been coming faster than that.
inline constexpr std::chrono::microseconds kDeliverySpin{10};

// Moves frames from the frame buffer to the callback queue, oldest first, dropping the
// queue's oldest frame when it overflows; with `only_while_worker_idle`, only while the
// connection worker sleeps (a reader doing the idle worker's move). The queue
// overflows only while a callback is busy: when the queue is full and the delivery
// thread is idle (asleep or just woken, and not yet running), the move waits for it to
// take its frame, up to kIdleDeliveryWait. A burst of frames read faster than a
// sleeping thread wakes is not lost that way, as it would not be if the delivery
// thread took each frame the instant it came. Called with the lock held, which it may
// release while it waits. Gives whether the delivery thread sleeps and must be
// notified with wake_delivery (after the lock is let go).
[[nodiscard]] bool hand_over_frames(SubscriptionState& state, std::unique_lock<std::mutex>& lock,
                                    bool only_while_worker_idle);

// Wakes the delivery thread when hand_over_frames said so. Without the lock.
void wake_delivery(SubscriptionState& state);

// The thread bodies. Each takes a share of the state and ends by itself once
// `stopping` is set (a reader after its next frame, or at once when its link is
// closed).
void run_connection_worker(std::shared_ptr<SubscriptionState> state);
void run_reader(std::shared_ptr<SubscriptionState> state, std::shared_ptr<Link> link,
                std::shared_ptr<const std::string> publisher);
void run_delivery(std::shared_ptr<SubscriptionState> state);

}  // namespace graph::tcpros::detail

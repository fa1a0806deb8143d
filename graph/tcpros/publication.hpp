#pragma once
// A publication of one topic, of any message type: the log topic's rosgraph_msgs/Log
// records and the application's own topics alike. It owns a TCP listener of its own
// and serves it, and every subscriber connection, on the node's I/O loop: accepts,
// handshakes (side by side, up to kMaxHandshakes at once) and the writes of queued
// frames, each bounded by a timer. It has no thread of its own. Publishing only
// queues a frame: each subscriber has its own drop-oldest queue of queue_size frames
// (publication_frame_queue.hpp), so a slow one delays neither the others nor the
// publishing thread. A latched publication sends its last frame to each new
// subscriber first.
//
// Lifetime: the node creates it (and then registers it with the master): the log
// topic's at initialisation, the application's at advertise. The shutdown hook
// releases the log topic's, the application's handle its own (each around
// unregisterPublisher). Dropping its owner's handle releases it too. Neither waits for the network: the connections
// close on the loop, and the state that pending handlers still use lives until they have completed. The io_context must
// outlive the publication. Neither copyable nor movable.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <boost/asio/io_context.hpp>

#include "graph/error/error.hpp"
#include "graph/msgs/log_codec.hpp"
#include "graph/msgs/type_identity.hpp"
#include "graph/time/clock.hpp"

namespace graph::tcpros {

// A subscriber that has not sent its whole header within this time is refused, so
// that a silent client does not hold its connection, and its handshake's room, for good.
inline constexpr std::chrono::milliseconds kHandshakeTimeLimit{5000};
// Handshakes under way at once, each within its own time limit: a silent client holds
// up no other subscriber, unless this many are silent together. Beyond it the accept
// pauses until one ends, and later connections wait in the listener's backlog, where
// they cost the node neither a descriptor nor memory.
inline constexpr std::size_t kMaxHandshakes = 64;
// A subscriber that has not taken a frame within this time (its buffers stayed full)
// is dropped, so that a peer that stopped reading does not hold its connection and
// its frame for good (the others are served meanwhile all the same).
inline constexpr std::chrono::milliseconds kWriteTimeLimit{10000};

// "TCP connection failed at topic '<topic>': <error>"
inline constexpr std::string_view kTcpConnectionFailed = "TCP connection failed at ";
// Followed by "<bind address>:0".
inline constexpr std::string_view kNoAddressToBind = "No socket address to bind the TCPROS listener to at ";
// Followed by "<bind address>:0: <error>".
inline constexpr std::string_view kBindFailed = "Failed to bind the TCPROS listener to ";

// Frames each subscriber may have waiting (oldest dropped first), the log topic's.
inline constexpr std::size_t kLogQueueSize = 100;
// The log topic's gathering window (PublicationSettings::gather_window): a node that
// logs a line per message at thousands of messages a second sends its records a few
// dozen at a time rather than one send each, and a lone record still goes at once.
// Far below what a reader of the log notices.
inline constexpr std::chrono::milliseconds kLogGatherWindow{10};

struct PublicationSettings {
  std::string bind_address;  // host name or IP address of the node's bind address
  std::string topic;         // the resolved topic
  std::string caller_id;     // the node's caller id
  std::chrono::milliseconds handshake_time_limit = kHandshakeTimeLimit;
  std::chrono::milliseconds write_time_limit = kWriteTimeLimit;
  std::size_t max_handshakes = kMaxHandshakes;  // at least 1
  // Kept by the publication (the standard types' are constants, owned by nobody).
  std::shared_ptr<const msgs::TypeIdentity> type{std::shared_ptr<const void>(), &msgs::kRosoutLogType};
  std::size_t queue_size = kLogQueueSize;  // per subscriber; 0 counts as 1
  bool latch = false;                      // the last frame goes to each new subscriber first ("latching=1")
  // A refused subscriber first gets a header of one `error` field (as ROS publishers
  // answer), rather than only the close of its connection (the log topic's way).
  bool answer_refusals = false;
  // A subscriber's `tcp_nodelay` "1" turns off the system's coalescing of small writes
  // on its connection, as ROS publishers do (the log topic ignores the field).
  bool nodelay_on_request = false;
  // 0: each frame is sent as it is published. Otherwise a frame published within this
  // time of the last send waits, and what has gathered goes out when the window ends,
  // in one send per subscriber; the first frame after a quiet window goes at once.
  // Frames still waiting when the publication is released are sent if the sockets
  // take them at once.
  std::chrono::microseconds gather_window{0};
};

// Appends one whole frame (uint32 N, then the payload) to an empty reused buffer; a
// failure leaves nothing queued. Called under the publication's lock, so it must not
// call back into the node.
using FrameWriter = std::function<Status(std::string& out)>;

// The publication as the node sees it: the one seam between the node (its log call,
// the application's publish, the shutdown hook) and the publication's state (tests
// give fakes of it to the node core).
class Publication {
 public:
  // The TCPROS publication: binds a listener to "<bind address>:0" (each resolved
  // address in turn until one binds) on the calling thread, then starts accepting on
  // `io`, whose threads serve the publication from then on. Log records are stamped
  // from `clock`, which may be null only when publish(LogRecord) is never called. Fails when no address binds. Does not
  // call the master. Its owner's last handle going releases it.
  static Result<std::shared_ptr<Publication>> create(boost::asio::io_context& io, PublicationSettings settings,
                                                     std::shared_ptr<time::Clock> clock);

  virtual ~Publication() = default;

  // The listener's port, for requestTopic answers. Any thread.
  virtual std::uint16_t port() const noexcept = 0;
  virtual const std::string& topic() const noexcept = 0;
  // The frames waiting to be sent to the subscriber furthest behind (at most its
  // queue size), for monitoring and tests. Any thread; takes the lock.
  virtual std::size_t queued_frames() const = 0;
  // Subscribers whose handshake has succeeded and that are still connected. Any thread.
  virtual std::size_t subscriber_count() const noexcept = 0;

  // Numbers the record when its seq is 0; when somebody subscribes, stamps it with the
  // clock's time when its stamp is zero (zero again when the clock cannot tell),
  // encodes it once and queues the frame, discarding the oldest when 100 already
  // wait. While nobody subscribes the record only takes its number. Any thread; takes
  // one lock, posts to the loop only when the sending is idle, never waits for the
  // network. After release() the record is dropped. Fails only when the record does
  // not fit a frame.
  Status publish(const msgs::LogRecord& record) { return publish(std::span(&record, 1)); }
  // The same for records a thread has gathered, in their order, as one step: one lock
  // and at most one post for all. A record that does not fit a frame is left out and
  // the first such failure given; the others go.
  virtual Status publish(std::span<const msgs::LogRecord> records) = 0;

  // Queues the frame that `write` appends, once for all subscribers. While nobody
  // subscribes and the publication is not latched, `write` is not called and nothing
  // is kept. Any thread; takes one lock, posts to the loop only when the sending is
  // idle, never waits for the network. After release() nothing is queued. Fails with
  // `write`'s failure.
  virtual Status publish_frame(const FrameWriter& write) = 0;

  // Withdraws the publication: from now on records are dropped; on the loop, the
  // listener is closed (later connections are refused) and so is every subscriber
  // connection, the handshakes in progress included. Returns without waiting for that.
  // The master is told by the node, not here. Idempotent; any thread.
  virtual void release() noexcept = 0;
};

}  // namespace graph::tcpros

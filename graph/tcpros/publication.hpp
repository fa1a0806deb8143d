#pragma once
// The log-topic publication: the node's one publisher, of rosgraph_msgs/Log records
// on its log topic. It owns a TCP listener and serves it, and every subscriber
// connection, on the node's I/O loop: accepts, handshakes (side by side, up to
// kMaxHandshakes at once) and the writes of queued frames, each bounded by a timer.
// It has no thread of its own. Publishing only queues a frame.
//
// Lifetime: node initialisation creates it (and then registers it with the master);
// the shutdown hook releases it (around unregisterPublisher). Dropping its owner's
// handle releases it too. Neither waits for the network: the connections close on
// the loop, and the state that pending handlers still use lives until they have
// completed. The io_context must outlive the publication. Neither copyable nor movable.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/io_context.hpp>

#include "graph/error/error.hpp"
#include "graph/msgs/log_codec.hpp"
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
// is dropped, so that it cannot stall the sending to the others.
inline constexpr std::chrono::milliseconds kWriteTimeLimit{10000};

// "TCP connection failed at topic '<topic>': <error>"
inline constexpr std::string_view kTcpConnectionFailed = "TCP connection failed at ";
// Followed by "<bind address>:0".
inline constexpr std::string_view kNoAddressToBind = "No socket address to bind the TCPROS listener to at ";
// Followed by "<bind address>:0: <error>".
inline constexpr std::string_view kBindFailed = "Failed to bind the TCPROS listener to ";

struct PublicationSettings {
  std::string bind_address;  // host name or IP address of the node's bind address
  std::string topic;         // the resolved log topic
  std::string caller_id;     // the node's caller id
  std::chrono::milliseconds handshake_time_limit = kHandshakeTimeLimit;
  std::chrono::milliseconds write_time_limit = kWriteTimeLimit;
  std::size_t max_handshakes = kMaxHandshakes;  // at least 1
};

// The publication as the node's log call and shutdown hook see it: the one seam between
// the log call and the publication's state (tests give fakes of it to the node core).
class Publication {
 public:
  // The TCPROS publication: binds a listener to "<bind address>:0" (each resolved
  // address in turn until one binds) on the calling thread, then starts accepting on
  // `io`, whose threads serve the publication from then on. Records are stamped from
  // `clock`, which must not be null. Fails when no address binds. Does not call the
  // master. Its owner's last handle going releases it.
  static Result<std::shared_ptr<Publication>> create(boost::asio::io_context& io, PublicationSettings settings,
                                                     std::shared_ptr<time::Clock> clock);

  virtual ~Publication() = default;

  // The listener's port, for requestTopic answers. Any thread.
  virtual std::uint16_t port() const noexcept = 0;
  virtual const std::string& topic() const noexcept = 0;
  // The frames waiting to be sent, for monitoring and tests. Any thread; takes the lock.
  virtual std::size_t queued_frames() const = 0;

  // Numbers the record when its seq is 0; when somebody subscribes, stamps it with the
  // clock's time when its stamp is zero (zero again when the clock cannot tell),
  // encodes it once and queues the frame, discarding the oldest when 100 already
  // wait. While nobody subscribes the record only takes its number. Any thread; takes
  // one lock, posts to the loop only when the sending is idle, never waits for the
  // network. After release() the record is dropped. Fails only when the record does
  // not fit a frame.
  virtual Status publish(const msgs::LogRecord& record) = 0;

  // Withdraws the publication: from now on records are dropped; on the loop, the
  // listener is closed (later connections are refused) and so is every subscriber
  // connection, the handshakes in progress included. Returns without waiting for that.
  // The master is told by the node, not here. Idempotent; any thread.
  virtual void release() noexcept = 0;
};

}  // namespace graph::tcpros

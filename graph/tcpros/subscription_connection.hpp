#pragma once
// One TCP connection from a subscription to a publisher, on the node's loop: the
// connect and the header exchange with their checks, then the read chain that cuts its
// frames and hands them to the subscription's frame hand-off.
//
// Lifetime: SubscriptionConnections makes one per connection request and keeps it while
// it opens and while it stays open; the handlers of its operations hold it too, so
// close() (any thread) only posts the close and a handler still queued finds it alive.
// The handshake's callback and time limits travel with those handlers, never in the
// connection, so that the connection and whoever waits for it never hold each other. All its
// handlers run on its own strand, one at a time.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "graph/error/error.hpp"
#include "graph/msgs/type_identity.hpp"
#include "graph/tcpros/header.hpp"
#include "graph/tcpros/subscription_frame_hand_off.hpp"
#include "graph/tcpros/subscription_frame_reader.hpp"
#include "graph/tcpros/subscription_limits.hpp"
#include "graph/tcpros/subscription_read_set.hpp"
#include "graph/tcpros/subscription_publisher_type.hpp"
#include "graph/tcpros/time_limit.hpp"

namespace graph::tcpros {

// Failure text of a connect that did not finish within its time limit.
inline constexpr std::string_view kConnectTimedOut = "timed out connecting to the publisher";
// Raised (level error) when a frame is refused: followed by the publisher's caller id,
// "' on topic '", the topic, "': " and the reader's text ("message frame of <N> bytes
// exceeds the limit of <cap> bytes").
inline constexpr std::string_view kRefusedFrame = "Closed the connection to publisher '";

// What we tell the publisher about ourselves in our connection header.
struct SubscriptionIdentity {
  std::string caller_id;
  std::string topic;  // resolved
  const msgs::TypeIdentity& type;
  // A generic subscription's (type msgs::kAnyType): the publishers' headers are
  // admitted there instead of being checked against `type`. Shared by its connections.
  std::shared_ptr<PublisherTypeGate> publisher_types = nullptr;
};

class SubscriptionConnection : public std::enable_shared_from_this<SubscriptionConnection> {
 public:
  // Gives the publisher's header, or the failure: the system's text, kConnectTimedOut,
  // kReadTimedOut, a header-reading text or a header check's text. The socket is then
  // closed.
  using Opened = std::function<void(Result<Header>)>;

  // With a `read_set`, the open connection is read there (its socket handed over);
  // without one, by the read chain on the loop.
  SubscriptionConnection(boost::asio::io_context& io, const SubscriptionIdentity& us, const SubscriptionLimits& limits,
                         std::shared_ptr<FrameHandOff> hand_off,
                         std::shared_ptr<SubscriptionReadSet> read_set = nullptr);
  SubscriptionConnection(const SubscriptionConnection&) = delete;
  SubscriptionConnection& operator=(const SubscriptionConnection&) = delete;

  // Connects to `address` (within limits.connect), writes our header (message_definition,
  // callerid, topic, md5sum, type), reads the publisher's header (async_read_header;
  // both within limits.header) and checks its md5sum and then its type, where a "*"
  // does not match; a generic subscription's gate admits it instead. `opened` runs once, on a loop thread. Once.
  void open(const boost::asio::ip::tcp::endpoint& address, Opened opened);

  // After a successful open: reads frames until the connection fails or is closed,
  // then runs `ended` (on a loop thread). A peer that closes or breaks the connection
  // ends it quietly; a refused frame is reported (kRefusedFrame). Once.
  void start_reading(std::function<void()> ended);

  // Closes the socket on the strand: the operation in progress ends aborted, and an
  // open() or start_reading() that comes after it fails or ends at once. Any thread;
  // never blocks.
  void close();

 private:
  using error_code = boost::system::error_code;
  using Limit = std::shared_ptr<TimeLimit>;

  // The socket as its operations hold it: keeping the connection alive.
  std::shared_ptr<boost::asio::ip::tcp::socket> shared_socket();
  void close_socket();

  // The handshake's steps, each with the time limit of its part.
  void on_connected(const error_code& ec, const Limit& limit, Opened opened);
  void on_written(const error_code& ec, const Limit& limit, Opened opened);
  void on_header(Result<Header> header, const Limit& limit, const Opened& opened);
  // Finishes `limit` (when there is one), closes the socket on failure and runs `opened`.
  void finish_handshake(Result<Header> header, TimeLimit* limit, const Opened& opened);

  void do_read();
  void on_read(const error_code& ec, std::size_t count);
  // Cuts the frames of what has been read and offers them; reads on when all are taken.
  void hand_over(bool may_wait);
  void on_resumed(bool forced);
  void end_reading();
  // Hands the open connection to the read set.
  void hand_to_read_set();

  const SubscriptionIdentity us_;
  const SubscriptionLimits limits_;
  const std::shared_ptr<FrameHandOff> hand_off_;
  const std::shared_ptr<SubscriptionReadSet> read_set_;
  boost::asio::strand<boost::asio::io_context::executor_type> strand_;
  boost::asio::ip::tcp::socket socket_;
  // On the strand.
  bool closed_ = false;     // by close(): what comes after it ends at once
  std::string our_header_;  // while it is written
  std::string publisher_;   // its caller id, for reports
  // The read chain's, on the strand.
  std::function<void()> ended_;
  FrameReader reader_;
  std::vector<std::string_view> cut_;  // frames of the last read (views into the reader), not all offered yet
  std::size_t offered_ = 0;
  FrameHandOff::Resume resume_;  // made once: what a paused offer runs to go on
  bool paused_ = false;
  // Bounds a paused offer's wait for the callback thread.
  boost::asio::steady_timer pace_timer_;
  // Until when the frames of the last read may wait for the callback (see hand_over).
  std::chrono::steady_clock::time_point pace_until_;
  bool refused_ = false;
  std::optional<SubscriptionReadSet::ConnectionId> handed_;  // once the read set reads it
};

}  // namespace graph::tcpros

#pragma once
// The log-topic publication: the node's one publisher, of rosgraph_msgs/Log records
// on its log topic. It owns a TCP listener and two threads: the acceptor, which
// takes subscribers one handshake at a time, and the sender, which writes every
// queued frame to every subscriber in turn. Publishing only queues a frame.
//
// Lifetime: node initialisation creates it (and then registers it with the master);
// the shutdown hook releases it (around unregisterPublisher). Destroying it releases
// it and joins both threads: a write that waits gives up at once, a handshake in
// progress may take up to its time limit. Neither copyable nor movable: the threads refer to it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "graph/error/error.hpp"
#include "graph/tcpros/frame_queue.hpp"
#include "graph/tcpros/log_message.hpp"
#include "graph/tcpros/subscriber_link.hpp"
#include "graph/time/clock.hpp"

namespace graph::tcpros {

// A subscriber that has not sent its whole header within this time is refused, so
// that one silent client cannot hold up every later one.
inline constexpr std::chrono::milliseconds kHandshakeTimeLimit{5000};
// A subscriber that has not taken a frame within this time (its buffers stayed full)
// is dropped, so that it cannot stall the sending to the others.
inline constexpr std::chrono::milliseconds kWriteTimeLimit{10000};

// "TCP connection failed at topic '<topic>': <error>"
inline constexpr std::string_view kTcpConnectionFailed = "TCP connection failed at ";
inline constexpr std::string_view kConnectedThreadDied = "Connected thread died";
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
};

class Publication {
 public:
  // Binds a listener to "<bind address>:0" (each resolved address in turn until one
  // binds), then starts the acceptor and the sender. Records are stamped from
  // `clock`, which must not be null. Fails when no address binds, or when a thread
  // cannot be started. Does not call the master.
  static Result<std::unique_ptr<Publication>> create(PublicationSettings settings,
                                                     std::shared_ptr<time::Clock> clock);

  ~Publication();
  Publication(const Publication&) = delete;
  Publication& operator=(const Publication&) = delete;

  // The listener's port, for requestTopic answers. Any thread.
  std::uint16_t port() const noexcept { return port_; }
  const std::string& topic() const noexcept { return settings_.topic; }
  // The frames waiting for the sender, for monitoring and tests. Any thread; takes
  // the lock.
  std::size_t queued_frames() const;

  // Numbers the record when its seq is 0, stamps it with the clock's time when its
  // stamp is zero (zero again when the clock cannot tell), encodes it once and
  // queues the frame, discarding the oldest when 100 already wait. Any thread; takes one
  // lock and never waits for the network. After release() the record is dropped.
  // Fails only when the record does not fit a frame.
  Status publish(const LogRecord& record);

  // Withdraws the publication: the sender closes every subscriber connection and
  // ends, the listener is closed and accepting ends once a handshake in progress is
  // over. Returns without waiting for either. Idempotent; any thread.
  void release() noexcept;

 private:
  Publication(PublicationSettings settings, std::shared_ptr<time::Clock> clock);
  Status listen();

  // Acceptor thread.
  void do_accept();
  void on_accept(const boost::system::error_code& ec);
  void serve_handshake(std::unique_ptr<SubscriberLink> link);
  // Sender thread.
  void send_frames();
  void write_to_each(std::vector<std::unique_ptr<SubscriberLink>>& links, std::string_view frame);

  const PublicationSettings settings_;
  const std::shared_ptr<time::Clock> clock_;
  const std::string our_header_;
  std::uint16_t port_ = 0;

  // Acceptor side: only the acceptor thread touches these once it runs.
  boost::asio::io_context accept_io_{1};
  boost::asio::ip::tcp::acceptor acceptor_{accept_io_};
  boost::asio::steady_timer retry_timer_{accept_io_};
  std::unique_ptr<SubscriberLink> accepting_;

  // Shared by publishers, the acceptor and the sender, under the one lock.
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  FrameQueue queue_;
  std::vector<std::unique_ptr<SubscriberLink>> joining_;  // handshaken, not yet taken by the sender
  std::uint64_t counter_ = 0;
  // The subscribers the sender writes to (as of its last turn; joining_ not counted).
  std::size_t sending_to_ = 0;
  // Where a frame goes that is taken while nobody subscribes (see publish).
  std::string dropped_;
  bool sender_waiting_ = false;
  bool sender_alive_ = true;
  // Set once by release(); read without the lock by waiting writes and the acceptor.
  std::atomic<bool> released_{false};

  std::thread acceptor_thread_;
  std::thread sender_thread_;
};

}  // namespace graph::tcpros

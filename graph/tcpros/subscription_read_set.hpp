#pragma once
// The reading of a subscription's open connections where the platform has a socket watch
// (os/socket_watch.hpp): the callback thread and the node's loop read them in turn, so
// that a message at a low rate wakes the callback thread alone.
//
// - While the callback thread has nothing to do it waits on the connections itself
//   (wait_and_read), reads what each holds (up to 64 KiB), cuts the frames and offers them
//   to the frame hand-off, which applies the callback queue's rules.
// - While a callback runs, the connections belong to the loop once the callback has run
//   for kLoopTakesOver: from then on each connection is armed for one readiness event at
//   a time, and the loop reads it, so a slow callback still sees the newest frames and
//   nothing piles up in the kernel. after_callback takes the connections back. What
//   tells the loop: for callbacks back to back (frames wait), a timer of the watch,
//   armed once and left to expire (it serves every run within kLoopTakesOver, and wakes
//   the loop once if none runs then); for a callback after which the thread will wait
//   again, the connections themselves, armed for the loop during the callback (a frame
//   that comes then wakes the loop, which arms the timer for the rest of kLoopTakesOver,
//   or takes over at once if that has passed). A timer armed and stopped for every
//   callback would cost more than the rest of a message's road on a virtual machine.
// - Frames that find the callback queue full wait in their connection's reader for up to
//   FrameHandOff::kIdleTakerWait after their read (the connection is not read meanwhile);
//   the callback thread takes them itself as room comes (refill), with no hand-over
//   between threads; after that time the queue's drop-oldest rule applies to them.
//
// Everything is guarded by one mutex, held while a connection is read (a non-blocking
// receive), so the two threads never read one connection at once. Lock order: this
// mutex, then the hand-off's.
//
// Lifetime: the subscription makes it (create) and closes it at its release; its connections
// hand their sockets over (add) once their header exchange has succeeded; the loop's
// handlers and the callback thread share it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "graph/error/error.hpp"
#include "graph/os/socket_watch.hpp"
#include "graph/tcpros/subscription_frame_hand_off.hpp"
#include "graph/tcpros/subscription_frame_reader.hpp"

namespace graph::tcpros {

class SubscriptionReadSet : public std::enable_shared_from_this<SubscriptionReadSet> {
 public:
  // How long a callback runs before the loop reads its connections. Short against the
  // pacing time, so that frames do not wait in the kernel for long; long against a
  // callback that writes one line, so that the loop is rarely woken.
  static constexpr std::chrono::microseconds kLoopTakesOver{1000};

  using ConnectionId = std::uint64_t;

  // Null where the platform has no socket watch, or when the system refuses one (out of
  // descriptors): the connections then read on the loop.
  static std::shared_ptr<SubscriptionReadSet> create(boost::asio::io_context& io, std::string topic,
                                                     std::shared_ptr<FrameHandOff> hand_off);

  SubscriptionReadSet(boost::asio::io_context& io, std::unique_ptr<os::SocketWatch> watch, std::string topic,
                      std::shared_ptr<FrameHandOff> hand_off);
  ~SubscriptionReadSet();
  SubscriptionReadSet(const SubscriptionReadSet&) = delete;
  SubscriptionReadSet& operator=(const SubscriptionReadSet&) = delete;

  // A connection whose header exchange succeeded hands over its socket (taken from Asio) and
  // the publisher's caller id (for reports). `ended` runs once, when the connection ends
  // (closed by the peer, broken, a refused frame, or close_connection), on the thread that
  // found it out. Fails when the set is closed or the system refuses; the socket is then
  // closed. Any thread.
  Result<ConnectionId> add(os::NativeSocket socket, std::string publisher, std::uint32_t max_payload,
                           std::function<void()> ended);
  // Ends one connection (its reader sees the end). Any thread; never blocks.
  void close_connection(ConnectionId id);
  // The release: wait_and_read returns false from now on, and every connection is shut
  // down. Any thread; never blocks.
  void close();

  // The callback thread, in this order around each callback:
  // - refill: offers the frames that wait in the connections' readers;
  // - when the hand-off has no frame: wait_and_read, false once closed;
  // - before_callback and after_callback around the callback.
  void refill();
  bool wait_and_read();
  void before_callback();
  void after_callback();

 private:
  struct Connection {
    Connection(ConnectionId id_, os::NativeSocket socket_, std::string publisher_, std::uint32_t max_payload,
               std::function<void()> ended_)
        : id(id_), socket(socket_), publisher(std::move(publisher_)), reader(max_payload), ended(std::move(ended_)) {}
    ConnectionId id;
    os::NativeSocket socket;
    std::string publisher;
    FrameReader reader;
    std::function<void()> ended;
    std::vector<std::string_view> cut;  // frames of the last read not offered yet
    std::size_t offered = 0;
    std::chrono::steady_clock::time_point pace_until;  // the last read's
    bool refused = false;
    bool armed = false;  // for the loop
    bool dead = false;   // ended: erased by the callback thread before its next wait
    bool pace_scheduled = false;
    std::unique_ptr<boost::asio::steady_timer> pace_timer;  // the loop's, while frames wait
  };
  using Ended = std::vector<std::function<void()>>;

  // All under mutex_.
  void read(Connection& connection, Ended& ended);
  // Offers what waits in `connection`; true when nothing waits any more.
  bool offer_waiting(Connection& connection, bool may_wait, Ended& ended);
  void end(Connection& connection, Ended& ended);
  void erase_ended();
  // The loop's side.
  void watch_next();
  void on_ready(std::span<const std::uint64_t> keys);
  void on_timer(Ended& ended);
  // A connection armed by before_callback became readable while the callback runs.
  void on_frames_in_callback(Ended& ended);
  // The loop reads the connections from now on if the callback has run for
  // kLoopTakesOver, else the timer is armed for the rest of that time.
  void take_over_when_due(Ended& ended);
  // Whether frames wait for the callback thread after the callback that starts.
  bool frames_wait() const;
  void loop_read(Connection& connection, Ended& ended);
  void schedule_pacing(Connection& connection);
  void on_paced(ConnectionId id);

  boost::asio::io_context& io_;
  const std::unique_ptr<os::SocketWatch> watch_;
  const std::string topic_;
  const std::shared_ptr<FrameHandOff> hand_off_;

  std::mutex mutex_;
  // Guarded by mutex_.
  std::unordered_map<ConnectionId, std::unique_ptr<Connection>> connections_;
  ConnectionId next_id_ = 0;
  bool closed_ = false;
  bool waiting_ = false;      // the callback thread waits on the sockets
  bool in_callback_ = false;  // a callback runs: the loop may take over (kLoopTakesOver)
  bool loop_reads_ = false;   // the loop reads, the callback having run for long
  bool timer_armed_ = false;
  std::chrono::steady_clock::time_point callback_started_;
  // The callback thread's, outside the lock.
  std::vector<os::NativeSocket> sockets_;
  std::vector<ConnectionId> socket_connections_;
  std::unique_ptr<bool[]> ready_;
  std::size_t ready_room_ = 0;
};

}  // namespace graph::tcpros

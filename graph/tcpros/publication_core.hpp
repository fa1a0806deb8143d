#pragma once
// The state of a publication behind Publication, shared with the handlers that the
// loop still holds, so that releasing the publication or dropping its handle never
// waits for them.
//
// Threads: the listener and the connections being handshaken belong to the strand
// (publication_acceptor.cpp); the queue, the counter and the subscribers that have just
// joined are shared with publishing threads under `mutex_`. The subscribers (each connection
// with its place in the queue) and the frames being sent belong to whoever set
// `sending_`: the strand (publication_sender.cpp), or a publishing thread that found
// the sending idle and sends the frame it queued itself, under the lock (send_here).
// The strand changes them otherwise only under the lock (on_sent, close_all). The
// gathering timer is armed by a publishing thread and cancelled by the strand, both
// under the lock; its handler runs on the strand and does not touch it.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "graph/error/error.hpp"
#include "graph/msgs/log_codec.hpp"
#include "graph/tcpros/publication.hpp"
#include "graph/tcpros/publication_connection.hpp"
#include "graph/tcpros/publication_frame_queue.hpp"
#include "graph/time/clock.hpp"

namespace graph::tcpros::detail {

// The one implementation of Publication.
class PublicationCore final : public Publication, public std::enable_shared_from_this<PublicationCore> {
 public:
  // A failing accept (out of descriptors, for one) is tried again after a pause that
  // doubles up to the longest, so that it neither spins nor floods the diagnostics;
  // the first success resets it.
  static constexpr std::chrono::milliseconds kFirstAcceptRetryPause{100};
  static constexpr std::chrono::milliseconds kLongestAcceptRetryPause{1000};

  // Made with std::make_shared only: handlers keep it alive through shared_from_this.
  PublicationCore(boost::asio::io_context& io, PublicationSettings settings, std::shared_ptr<time::Clock> clock);
  PublicationCore(const PublicationCore&) = delete;
  PublicationCore& operator=(const PublicationCore&) = delete;

  // Binds the listener; creating thread, before start().
  Status listen();
  // Posts the first accept.
  void start();

  std::uint16_t port() const noexcept override { return port_; }
  const std::string& topic() const noexcept override { return settings_.topic; }
  std::size_t queued_frames() const override;
  std::size_t subscriber_count() const noexcept override { return subscribers_.load(std::memory_order_relaxed); }
  using Publication::publish;
  Status publish(std::span<const msgs::LogRecord> records) override;
  Status publish_frame(const FrameWriter& write) override;
  void release() noexcept override;

 private:
  using Connection = std::shared_ptr<PublicationConnection>;
  // One subscriber: its connection and its place in the queue.
  struct Subscriber {
    Connection connection;
    std::uint64_t next = 0;  // the number of the next frame it is to get
    bool waiting = false;    // its connection is sending the rest of a frame (send_rest)
  };

  // Whether a frame published now would reach anybody (a subscriber, or a later one
  // through the latch). Without the lock.
  bool wanted() const noexcept { return settings_.latch || subscribers_.load(std::memory_order_relaxed) > 0; }
  // Whether no subscriber could take a frame now: each is waiting for room, and none
  // is joining. Under mutex_, with sending_ clear.
  bool nobody_ready() const noexcept {
    return joining_.empty() &&
           std::all_of(connections_.begin(), connections_.end(), [](const Subscriber& s) { return s.waiting; });
  }
  // Queues the `count` frames that `write(i, buffer)` appends, in order, and wakes the
  // sender when it is idle. A frame whose write fails is left out; the first failure
  // is given.
  template <class Write>
  Status enqueue(std::size_t count, Write&& write);

  // Acceptor (strand): each accepted connection's handshake starts at once, beside
  // those under way, and the next accept follows while there is room for one more.
  void do_accept();
  void on_accept(const boost::system::error_code& ec, Connection connection);
  void accept_if_room();
  void on_handshake(const Connection& connection, Status done);
  // Sender (strand): each subscriber that is not waiting gets the frames it is behind,
  // oldest first, as many as one batch holds in one send; the lowest place first, so
  // that those behind it share the batch's copy.
  void send_frames();
  // Sender (a publishing thread, under mutex_, having set sending_ with no subscriber
  // joining): sends the newest frame, straight from the queue, to every subscriber
  // that is not waiting and lacks that frame alone, with non-blocking sends; one whose
  // buffers are full is left to the strand (wait_for_room). Returns true when the
  // sending is idle again (sending_ cleared), false when some subscriber is further
  // behind, for the strand to take over (sending_ stays set).
  bool send_here();
  // Strand: a subscriber that send_here left waiting sends the rest of its frame.
  void wait_for_room(const Connection& connection);
  // Sends `frames` to a subscriber that is not waiting, without blocking. When its
  // buffers take only part, the rest waits for room on the strand: at once when called
  // there (`on_strand`), else posted to it. True when the connection failed: it
  // is reset (closed), for the caller to drop.
  bool send_now_to(Subscriber& subscriber, std::string_view frames, bool on_strand);
  // Takes the joined subscribers in, moves those fallen out of the queue up to its
  // oldest and copies the frames from the lowest place of those not waiting on into
  // batch_ (at least one frame, more while the batch is under kBatchBytes); gives that
  // place, or nullopt when every one is up to date. Under mutex_.
  std::optional<std::uint64_t> take_next_frames();
  // Copies the frames from `first` on into batch_, as take_next_frames tells. Under mutex_.
  void fill_batch(std::uint64_t first);
  // Sends each subscriber that is not waiting and whose place is in the batch the
  // batch's frames from its place on.
  void send_to_subscribers(std::uint64_t first);
  // Publishing thread, under mutex_, with sending_ just set: when a send was made
  // within the gathering window, arms the timer for the window's end and gives true
  // (the frame waits for the strand); otherwise false.
  bool gather();
  // Publishing thread, under mutex_, with sending_ set: when half the queue has gathered
  // since the window began, ends the gathering (the caller posts the sender) and gives
  // true, so that no gathered frame is dropped for the window.
  bool gathered_enough();
  // Strand, at the window's end: sends what has gathered, unless a publishing thread
  // has ended the gathering first.
  void end_gathering();
  void on_sent(const Connection& connection, bool sent);
  // Forgets the subscribers whose connections were reset; drop_closed_locked under mutex_.
  void drop_closed();
  void drop_closed_locked();
  // The lowest place of all, for queued_frames and the queue's trimming. Under mutex_.
  void note_progress();
  // Release (strand): closes everything.
  void close_all();
  // Release (strand, under mutex_): each subscriber that is not waiting gets the frames
  // it lacks as far as its socket takes them at once; nothing waits for room.
  void send_last_frames();

  const PublicationSettings settings_;
  const std::shared_ptr<time::Clock> clock_;
  const std::string our_header_;
  std::uint16_t port_ = 0;

  // Strand only, but for connections_ and frame_: see Threads above.
  boost::asio::strand<boost::asio::io_context::executor_type> strand_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer retry_timer_;
  std::chrono::milliseconds retry_pause_;
  std::vector<Connection> handshaking_;    // at most settings_.max_handshakes
  bool accept_paused_ = false;             // no room for another handshake: one that ends accepts
  std::vector<Subscriber> connections_;    // the subscribers being sent to
  std::string batch_;                      // the frames being sent, one after the other
  std::vector<std::size_t> batch_starts_;  // where each of them starts in batch_

  // Shared with publishing threads, under the one lock.
  mutable std::mutex mutex_;
  FrameQueue queue_;
  std::vector<Subscriber> joining_;  // handshaken, not yet taken into connections_ by the sender
  std::uint64_t slowest_ = 0;        // the lowest place of connections_ (see note_progress)
  std::uint64_t counter_ = 0;
  bool sending_ = false;  // a sender is posted, gathering or going on (the strand's, or send_here)
  // With a gathering window: its start (the last send; at first, long ago).
  std::chrono::steady_clock::time_point last_sent_ = std::chrono::steady_clock::time_point::min();
  boost::asio::steady_timer gather_timer_;  // its end
  bool gathering_ = false;                  // the timer waits for the window's end
  std::uint64_t gathered_from_ = 0;         // the first frame that waits for it
  // connections_ and joining_ together; written under the lock, read without it by publish.
  std::atomic<std::size_t> subscribers_{0};
  // Set once by release(); read without the lock by handlers.
  std::atomic<bool> released_{false};
};

}  // namespace graph::tcpros::detail

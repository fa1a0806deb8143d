#pragma once
// The state of the log-topic publication behind Publication, shared with the
// handlers that the loop still holds, so that releasing the publication or dropping
// its handle never waits for them.
//
// Threads: the listener, the connections being handshaken, the subscriber links and
// the frame being sent belong to the strand (publication_acceptor.cpp,
// publication_sender.cpp); the queue, the counter and the links that have just
// joined are shared with publishing threads under `mutex_`.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "graph/error/error.hpp"
#include "graph/msgs/log_codec.hpp"
#include "graph/tcpros/publication.hpp"
#include "graph/tcpros/publication_frame_queue.hpp"
#include "graph/tcpros/publication_link.hpp"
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
  Status publish(const msgs::LogRecord& record) override;
  void release() noexcept override;

 private:
  using Link = std::shared_ptr<PublicationLink>;

  // Acceptor (strand): each accepted connection's handshake starts at once, beside
  // those under way, and the next accept follows while there is room for one more.
  void do_accept();
  void on_accept(const boost::system::error_code& ec, Link link);
  void accept_if_room();
  void on_handshake(const Link& link, Status done);
  // Sender: whoever set sending_ (the strand, or a publishing thread that found the
  // sending idle, under the lock: send_here) sends the oldest frame to every
  // subscriber in turn, then the next. send_to_links returns false when a subscriber's
  // buffers are full; the strand then waits for it (send_rest_of_frame, on_sent).
  void send_frames();
  bool send_here();
  void send_rest_of_frame();
  // `locked`: a publishing thread that holds mutex_ calls it.
  bool send_to_links(bool locked = false);
  void on_sent(bool sent);
  void keep_or_drop(bool keep);
  // Release (strand): closes everything.
  void close_all();

  const PublicationSettings settings_;
  const std::shared_ptr<time::Clock> clock_;
  const std::string our_header_;
  std::uint16_t port_ = 0;

  // Frames a publishing thread sends before it leaves the rest to the strand, so that
  // a log call never sends for long.
  static constexpr int kFramesSentHere = 4;

  // Strand only, but for the sender's members (links_ to kept_links_), which belong to
  // whoever set sending_.
  boost::asio::strand<boost::asio::io_context::executor_type> strand_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer retry_timer_;
  std::chrono::milliseconds retry_pause_;
  std::vector<Link> handshaking_;  // at most settings_.max_handshakes
  bool accept_paused_ = false;     // no room for another handshake: one that ends accepts
  std::vector<Link> links_;        // the subscribers of the frame being sent
  std::string frame_;              // the frame being sent
  std::size_t next_link_ = 0;
  std::size_t kept_links_ = 0;

  // Shared with publishing threads, under the one lock.
  mutable std::mutex mutex_;
  FrameQueue queue_;
  std::vector<Link> joining_;  // handshaken, not yet taken into links_ by the sender
  std::uint64_t counter_ = 0;
  bool sending_ = false;  // a sender is posted or going on (the strand's, or send_here)
  // links_ and joining_ together; written under the lock, read without it by publish.
  std::atomic<std::size_t> subscribers_{0};
  // Set once by release(); read without the lock by handlers.
  std::atomic<bool> released_{false};
};

}  // namespace graph::tcpros::detail

// The publication's sender, on the strand. Every subscriber has its place in the
// queue (the next frame it is to get), so frames keep their order on every
// connection, and each subscriber's backlog is bounded by the queue's capacity: one
// fallen further behind is moved up to the oldest frame kept (its oldest are
// dropped). A frame that a subscriber's buffers take at once costs the send call
// alone; a subscriber whose buffers are full goes on with the rest of its frame
// asynchronously (up to the write time limit), and meanwhile the sender serves the
// others without it, so a slow or stalled subscriber delays nobody. A subscriber
// whose write fails or times out is dropped without a diagnostic.
//
// While the sending is idle (no turn of the strand posted or going on), the thread
// that publishes a frame sends it itself to the subscribers that are up to date
// (send_here): the common case costs the send calls alone, with no wake-up of the
// loop. The strand takes over only for what cannot be sent at once: a subscriber
// whose buffers are full, one that is behind, or one that has just joined. The strand
// sends a subscriber the frames it is behind together, as one batch and one send.
//
// With a gathering window, a frame published within the window of the last send does
// not go at once: the publishing thread arms a timer for the window's end (on Linux
// Asio's timers are one timerfd, so arming one does not wake the loop) and the strand
// then sends what has gathered as one batch; the loop wakes once per window instead of
// a send per frame.
#include "graph/tcpros/publication_core.hpp"

#include <algorithm>
#include <chrono>
#include <string_view>

#include <boost/asio/post.hpp>

#include "graph/util/kept_capacity.hpp"

namespace graph::tcpros::detail {

namespace {

// Batches sent in one turn of the strand before it lets other work (accepts,
// handshakes, the release) in.
constexpr int kBatchesPerTurn = 32;
// A batch takes frames while it is under this size (a larger frame goes alone): the
// size of a socket's send buffer, about, so that one send takes most of it.
constexpr std::size_t kBatchBytes = 64 * 1024;

}  // namespace

void PublicationCore::send_frames() {
  for (int turn = 0; turn < kBatchesPerTurn; ++turn) {
    std::optional<std::uint64_t> first;
    {
      std::lock_guard lock(mutex_);
      if (released_) return;
      first = take_next_frames();
      if (!first) {
        sending_ = false;
        if (settings_.gather_window.count() > 0) last_sent_ = std::chrono::steady_clock::now();
        util::release_if_large(batch_);
        return;
      }
    }
    send_to_subscribers(*first);
  }
  boost::asio::post(strand_, [self = shared_from_this()] { self->send_frames(); });
}

std::optional<std::uint64_t> PublicationCore::take_next_frames() {
  for (auto& subscriber : joining_) connections_.push_back(std::move(subscriber));
  joining_.clear();
  std::optional<std::uint64_t> lowest;
  for (auto& subscriber : connections_) {
    subscriber.next = std::max(subscriber.next, queue_.oldest());
    if (subscriber.waiting || subscriber.next >= queue_.next()) continue;
    if (!lowest || subscriber.next < *lowest) lowest = subscriber.next;
  }
  note_progress();
  // A copy: publishing threads go on filling the queue while it is sent.
  if (lowest) fill_batch(*lowest);
  return lowest;
}

void PublicationCore::fill_batch(std::uint64_t first) {
  batch_.clear();
  batch_starts_.clear();
  for (std::uint64_t number = first; number < queue_.next() && (number == first || batch_.size() < kBatchBytes);
       ++number) {
    batch_starts_.push_back(batch_.size());
    batch_.append(queue_.at(number));
  }
}

void PublicationCore::send_to_subscribers(std::uint64_t first) {
  const std::uint64_t end = first + batch_starts_.size();
  bool dropped = false;
  for (auto& subscriber : connections_) {
    if (subscriber.waiting || subscriber.next < first || subscriber.next >= end) continue;
    const std::string_view frames = std::string_view(batch_).substr(batch_starts_[subscriber.next - first]);
    subscriber.next = end;
    dropped = send_now_to(subscriber, frames, true) || dropped;
  }
  if (dropped) drop_closed();
}

bool PublicationCore::send_now_to(Subscriber& subscriber, std::string_view frames, bool on_strand) {
  switch (subscriber.connection->send_now(frames)) {
    case PublicationConnection::Sent::all: return false;
    case PublicationConnection::Sent::failed:
      subscriber.connection.reset();  // closes the connection
      return true;
    case PublicationConnection::Sent::waiting:
      // The connection holds the rest; the wait for room is the strand's.
      subscriber.waiting = true;
      if (on_strand) {
        wait_for_room(subscriber.connection);
      } else {
        boost::asio::post(strand_, [self = shared_from_this(), connection = subscriber.connection] {
          self->wait_for_room(connection);
        });
      }
      return false;
  }
  return false;
}

bool PublicationCore::gather() {
  if (settings_.gather_window.count() == 0) return false;
  const auto now = std::chrono::steady_clock::now();
  if (last_sent_ <= now - settings_.gather_window) {
    last_sent_ = now;  // this frame goes now, and opens a window
    return false;
  }
  gathering_ = true;
  gathered_from_ = queue_.next() - 1;
  gather_timer_.expires_at(last_sent_ + settings_.gather_window);
  gather_timer_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
    if (!ec) self->end_gathering();
  });
  return true;
}

bool PublicationCore::gathered_enough() {
  // Half the queue: the oldest gathered frames are never dropped while they wait.
  if (!gathering_ || queue_.next() - gathered_from_ < std::max<std::size_t>(1, queue_.capacity() / 2)) return false;
  gathering_ = false;
  gather_timer_.cancel();
  return true;
}

void PublicationCore::end_gathering() {
  {
    std::lock_guard lock(mutex_);
    // A publishing thread that found enough gathered has posted the sender already.
    if (!gathering_) return;
    gathering_ = false;
  }
  send_frames();
}

bool PublicationCore::send_here() {
  const std::uint64_t number = queue_.next() - 1;
  const std::string_view frame = queue_.at(number);
  bool behind = false;
  bool dropped = false;
  for (auto& subscriber : connections_) {
    if (subscriber.waiting) continue;  // on_sent takes it up again
    subscriber.next = std::max(subscriber.next, queue_.oldest());
    if (subscriber.next != number) {
      behind = behind || subscriber.next < number;
      continue;
    }
    ++subscriber.next;
    dropped = send_now_to(subscriber, frame, false) || dropped;
  }
  if (dropped) drop_closed_locked();
  note_progress();
  if (behind) return false;
  sending_ = false;
  return true;
}

void PublicationCore::wait_for_room(const Connection& connection) {
  if (released_) return;  // close_all has closed every connection
  connection->send_rest(settings_.write_time_limit,
                        [self = shared_from_this(), connection](bool sent) { self->on_sent(connection, sent); });
}

void PublicationCore::on_sent(const Connection& connection, bool sent) {
  if (released_) return;  // close_all has closed every connection
  {
    // Under the lock: a publishing thread may be sending to the others (send_here).
    std::lock_guard lock(mutex_);
    auto found = std::find_if(connections_.begin(), connections_.end(),
                              [&](const Subscriber& s) { return s.connection == connection; });
    if (found == connections_.end()) return;
    found->waiting = false;
    if (!sent) {
      found->connection.reset();
      drop_closed_locked();
    }
    // It may be behind: the sender takes it up again where it is.
    if (sending_) return;  // a sender is posted or going on, and finds it
    sending_ = true;
  }
  send_frames();
}

void PublicationCore::drop_closed() {
  std::lock_guard lock(mutex_);
  drop_closed_locked();
}

void PublicationCore::drop_closed_locked() {
  std::erase_if(connections_, [](const Subscriber& s) { return !s.connection; });
  subscribers_ = connections_.size() + joining_.size();
  note_progress();
}

void PublicationCore::send_last_frames() {
  for (auto& subscriber : connections_) {
    if (!subscriber.connection || subscriber.waiting) continue;
    fill_batch(std::max(subscriber.next, queue_.oldest()));
    // What the socket does not take now is lost with the close.
    if (!batch_.empty()) subscriber.connection->send_now(batch_);
  }
}

void PublicationCore::note_progress() {
  std::uint64_t slowest = queue_.next();
  for (const auto& subscriber : connections_) slowest = std::min(slowest, subscriber.next);
  for (const auto& subscriber : joining_) slowest = std::min(slowest, subscriber.next);
  slowest_ = slowest;
  // The latch keeps the newest frame for those who come later.
  std::uint64_t needed = slowest;
  if (settings_.latch && !queue_.empty()) needed = std::min(needed, queue_.next() - 1);
  queue_.release_large_before(needed);
}

}  // namespace graph::tcpros::detail

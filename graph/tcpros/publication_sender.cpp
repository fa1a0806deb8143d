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
// whose buffers are full, one that is behind, or one that has just joined.
#include "graph/tcpros/publication_core.hpp"

#include <algorithm>

#include <boost/asio/post.hpp>

namespace graph::tcpros::detail {

namespace {

// Frames sent in one turn of the strand before it lets other work (accepts,
// handshakes, the release) in.
constexpr int kFramesPerTurn = 32;

}  // namespace

void PublicationCore::send_frames() {
  for (int turn = 0; turn < kFramesPerTurn; ++turn) {
    std::optional<std::uint64_t> number;
    {
      std::lock_guard lock(mutex_);
      if (released_) return;
      number = take_next_frame();
      if (!number) {
        sending_ = false;
        return;
      }
    }
    send_to_subscribers(*number);
  }
  boost::asio::post(strand_, [self = shared_from_this()] { self->send_frames(); });
}

std::optional<std::uint64_t> PublicationCore::take_next_frame() {
  for (auto& subscriber : joining_) links_.push_back(std::move(subscriber));
  joining_.clear();
  std::optional<std::uint64_t> lowest;
  for (auto& subscriber : links_) {
    subscriber.next = std::max(subscriber.next, queue_.oldest());
    if (subscriber.waiting || subscriber.next >= queue_.next()) continue;
    if (!lowest || subscriber.next < *lowest) lowest = subscriber.next;
  }
  note_progress();
  // A copy: publishing threads go on filling the queue while it is sent.
  if (lowest) frame_.assign(queue_.at(*lowest));
  return lowest;
}

void PublicationCore::send_to_subscribers(std::uint64_t number) {
  bool dropped = false;
  for (auto& subscriber : links_) {
    if (subscriber.waiting || subscriber.next != number) continue;
    ++subscriber.next;
    switch (subscriber.link->send_now(frame_)) {
      case PublicationLink::Sent::all: break;
      case PublicationLink::Sent::failed:
        subscriber.link.reset();  // closes the connection
        dropped = true;
        break;
      case PublicationLink::Sent::waiting:
        subscriber.waiting = true;
        subscriber.link->send_rest(settings_.write_time_limit, [self = shared_from_this(), link = subscriber.link](
                                                                   bool sent) { self->on_sent(link, sent); });
        break;
    }
  }
  if (dropped) drop_closed();
}

bool PublicationCore::send_here() {
  const std::uint64_t number = queue_.next() - 1;
  const std::string_view frame = queue_.at(number);
  bool behind = false;
  bool dropped = false;
  for (auto& subscriber : links_) {
    if (subscriber.waiting) continue;  // on_sent takes it up again
    subscriber.next = std::max(subscriber.next, queue_.oldest());
    if (subscriber.next != number) {
      behind = behind || subscriber.next < number;
      continue;
    }
    ++subscriber.next;
    switch (subscriber.link->send_now(frame)) {
      case PublicationLink::Sent::all: break;
      case PublicationLink::Sent::failed:
        subscriber.link.reset();  // closes the connection
        dropped = true;
        break;
      case PublicationLink::Sent::waiting:
        // The link holds the rest; the wait for room is the strand's.
        subscriber.waiting = true;
        boost::asio::post(strand_, [self = shared_from_this(), link = subscriber.link] { self->wait_for_room(link); });
        break;
    }
  }
  if (dropped) drop_closed_locked();
  note_progress();
  if (behind) return false;
  sending_ = false;
  return true;
}

void PublicationCore::wait_for_room(const Link& link) {
  if (released_) return;  // close_all has closed every connection
  link->send_rest(settings_.write_time_limit,
                  [self = shared_from_this(), link](bool sent) { self->on_sent(link, sent); });
}

void PublicationCore::on_sent(const Link& link, bool sent) {
  if (released_) return;  // close_all has closed every connection
  {
    // Under the lock: a publishing thread may be sending to the others (send_here).
    std::lock_guard lock(mutex_);
    auto found = std::find_if(links_.begin(), links_.end(), [&](const Subscriber& s) { return s.link == link; });
    if (found == links_.end()) return;
    found->waiting = false;
    if (!sent) {
      found->link.reset();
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
  std::erase_if(links_, [](const Subscriber& s) { return !s.link; });
  subscribers_ = links_.size() + joining_.size();
  note_progress();
}

void PublicationCore::note_progress() {
  std::uint64_t slowest = queue_.next();
  for (const auto& subscriber : links_) slowest = std::min(slowest, subscriber.next);
  for (const auto& subscriber : joining_) slowest = std::min(slowest, subscriber.next);
  slowest_ = slowest;
  // The latch keeps the newest frame for those who come later.
  std::uint64_t needed = slowest;
  if (settings_.latch && !queue_.empty()) needed = std::min(needed, queue_.next() - 1);
  queue_.release_large_before(needed);
}

}  // namespace graph::tcpros::detail

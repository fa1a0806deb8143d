// The publication's sender, on the strand: takes the oldest frame and hands it to
// every subscriber in turn, then the next frame, so frames keep their queue order on
// every connection. A frame that a subscriber's buffers take at once costs the send
// call alone; a subscriber whose buffers are full is waited for asynchronously, up to
// the write time limit, and the frames meanwhile pile up in the queue, which drops
// its oldest. A subscriber whose write fails or times out is dropped without a
// diagnostic.
#include "graph/tcpros/publication_core.hpp"

#include <boost/asio/post.hpp>

namespace graph::tcpros::detail {

namespace {

// Frames sent in one turn of the strand before it lets other work (accepts,
// handshakes, the release) in.
constexpr int kFramesPerTurn = 32;

}  // namespace

void PublicationCore::send_frames() {
  for (int turn = 0; turn < kFramesPerTurn; ++turn) {
    {
      std::lock_guard lock(mutex_);
      if (released_) return;
      if (!queue_.pop(frame_)) {
        sending_ = false;
        return;
      }
      // Subscribers that finished their handshake before this frame was taken get it.
      for (auto& link : joining_) links_.push_back(std::move(link));
      joining_.clear();
    }
    next_link_ = 0;
    kept_links_ = 0;
    if (!send_to_links()) return;  // on_sent goes on once the subscriber that waits is done
  }
  boost::asio::post(strand_, [self = shared_from_this()] { self->send_frames(); });
}

bool PublicationCore::send_to_links(bool locked) {
  while (next_link_ < links_.size()) {
    PublicationLink& link = *links_[next_link_];
    switch (link.send_now(frame_)) {
      case PublicationLink::Sent::all: keep_or_drop(true); break;
      case PublicationLink::Sent::failed: keep_or_drop(false); break;
      case PublicationLink::Sent::waiting:
        // A publishing thread leaves the wait to the strand (send_rest_of_frame).
        if (!locked) send_rest_of_frame();
        return false;
    }
  }
  if (kept_links_ != links_.size()) {
    links_.resize(kept_links_);
    // joining_ is the lock's: a publishing thread that sends (send_here) holds it.
    std::unique_lock lock(mutex_, std::defer_lock);
    if (!locked) lock.lock();
    subscribers_ = links_.size() + joining_.size();
  }
  return true;
}

void PublicationCore::on_sent(bool sent) {
  if (released_) return;  // close_all has closed every connection
  keep_or_drop(sent);
  if (send_to_links()) send_frames();
}

void PublicationCore::keep_or_drop(bool keep) {
  if (!keep) {
    links_[next_link_].reset();  // closes the connection
  } else {
    if (kept_links_ != next_link_) links_[kept_links_] = std::move(links_[next_link_]);
    ++kept_links_;
  }
  ++next_link_;
}

}  // namespace graph::tcpros::detail

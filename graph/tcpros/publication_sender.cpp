// The publication's sender thread: takes the oldest frame and writes it to every
// subscriber in turn; a subscriber whose write fails or times out is dropped.
#include "graph/tcpros/publication.hpp"

#include "graph/tcpros/socket_writer.hpp"

namespace graph::tcpros {

void Publication::send_frames() {
  std::string frame;
  std::vector<std::unique_ptr<SubscriberLink>> links;
  try {
    while (true) {
      {
        std::unique_lock lock(mutex_);
        sending_to_ = links.size();
        while (queue_.empty() && !released_) {
          sender_waiting_ = true;
          wake_.wait(lock);
        }
        if (released_) break;
        queue_.pop(frame);
        // Subscribers that finished their handshake before this frame was taken get it.
        for (auto& link : joining_) links.push_back(std::move(link));
        joining_.clear();
        sending_to_ = links.size();
      }
      // With no subscriber the frame is simply consumed.
      write_to_each(links, frame);
    }
  } catch (...) {
    // Out of memory in the sender: nothing can be sent any more. Publishing notices.
  }
  std::lock_guard lock(mutex_);
  sender_alive_ = false;
  joining_.clear();
  links.clear();  // closes every subscriber connection
}

void Publication::write_to_each(std::vector<std::unique_ptr<SubscriberLink>>& links, std::string_view frame) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < links.size(); ++i) {
    SubscriberLink& link = *links[i];
    const auto deadline = std::chrono::steady_clock::now() + settings_.write_time_limit;
    // A subscriber whose write fails or times out is dropped without a diagnostic.
    if (!write_all(link.io, link.socket, frame, deadline, &released_)) {
      links[i].reset();
      continue;
    }
    if (kept != i) links[kept] = std::move(links[i]);
    ++kept;
  }
  links.resize(kept);
}

}  // namespace graph::tcpros

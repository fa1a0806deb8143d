#include "graph/tcpros/frame_queues.hpp"

#include <algorithm>
#include <utility>

namespace graph::tcpros {

FrameRing::FrameRing(std::size_t capacity) : slots_(std::max<std::size_t>(capacity, 1)) {}

bool FrameRing::push_unless_full(Frame& frame) {
  if (full()) return false;
  slots_[(first_ + size_) % slots_.size()] = std::move(frame);
  ++size_;
  return true;
}

void FrameRing::push_dropping_oldest(Frame&& frame) {
  if (full()) {
    // The oldest slot takes the new frame; the old one's buffer is freed here.
    slots_[first_] = std::move(frame);
    first_ = (first_ + 1) % slots_.size();
    return;
  }
  slots_[(first_ + size_) % slots_.size()] = std::move(frame);
  ++size_;
}

Frame FrameRing::pop() {
  Frame frame = std::move(slots_[first_]);
  slots_[first_] = Frame{};
  first_ = (first_ + 1) % slots_.size();
  --size_;
  return frame;
}

}  // namespace graph::tcpros

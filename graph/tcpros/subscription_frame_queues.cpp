#include "graph/tcpros/subscription_frame_queues.hpp"

#include <algorithm>
#include <utility>

namespace graph::tcpros {

void trim_frame_buffer(Frame& frame) noexcept {
  if (frame.bytes.capacity() > kKeptFrameCapacity) std::string().swap(frame.bytes);
}

FrameRing::FrameRing(std::size_t capacity) : slots_(std::max<std::size_t>(capacity, 1)) {}

Frame& FrameRing::newest_slot() noexcept {
  if (full()) {
    // The oldest slot takes the new frame.
    Frame& slot = slots_[first_];
    first_ = (first_ + 1) % slots_.size();
    return slot;
  }
  ++size_;
  return slots_[(first_ + size_ - 1) % slots_.size()];
}

void FrameRing::push_dropping_oldest(Frame& frame) noexcept {
  // The slot's old frame goes back to the caller, its buffer kept for reuse.
  std::swap(newest_slot(), frame);
  frame.bytes.clear();
  trim_frame_buffer(frame);
}

void FrameRing::push_copy_dropping_oldest(std::string_view bytes) {
  newest_slot().bytes.assign(bytes.data(), bytes.size());
}

void FrameRing::pop_into(Frame& out) noexcept {
  std::swap(oldest(), out);
  forget_oldest();
}

Frame FrameRing::pop() noexcept {
  Frame frame;
  pop_into(frame);
  return frame;
}

void FrameRing::forget_oldest() noexcept {
  // The slot keeps the spent buffer it was given, emptied, for a later frame.
  Frame& slot = slots_[first_];
  slot.bytes.clear();
  trim_frame_buffer(slot);
  first_ = (first_ + 1) % slots_.size();
  --size_;
}

}  // namespace graph::tcpros

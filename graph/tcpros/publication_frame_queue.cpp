#include "graph/tcpros/publication_frame_queue.hpp"

#include <utility>

namespace graph::tcpros {

FrameQueue::FrameQueue(std::size_t capacity) : slots_(capacity == 0 ? 1 : capacity) {}

void FrameQueue::place_spare() noexcept {
  const std::size_t n = slots_.size();
  slots_[(head_ + count_) % n].swap(spare_);
  // Full: the slot just filled was the oldest one, and its frame is now in spare_,
  // whose buffer the next push reuses.
  if (count_ == n)
    head_ = (head_ + 1) % n;
  else
    ++count_;
  if (spare_.capacity() > kKeptBufferCapacity) std::string().swap(spare_);
}

bool FrameQueue::pop(std::string& out) {
  if (count_ == 0) return false;
  std::string& slot = slots_[head_];
  slot.swap(out);
  slot.clear();
  if (slot.capacity() > kKeptBufferCapacity) std::string().swap(slot);
  head_ = (head_ + 1) % slots_.size();
  --count_;
  return true;
}

}  // namespace graph::tcpros

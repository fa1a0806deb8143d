#include "graph/util/buffer_ring.hpp"

#include <algorithm>

#include "graph/util/kept_capacity.hpp"

namespace graph::util {

BufferRing::BufferRing(std::size_t capacity) : slots_(std::max<std::size_t>(capacity, 1)) {}

std::string& BufferRing::newest_slot() noexcept {
  if (full()) {
    // The oldest slot takes the new bytes.
    std::string& slot = slots_[first_];
    first_ = (first_ + 1) % slots_.size();
    return slot;
  }
  ++size_;
  return slots_[(first_ + size_ - 1) % slots_.size()];
}

void BufferRing::push_swap(std::string& buffer) noexcept {
  // The slot's old buffer goes back to the caller for reuse.
  newest_slot().swap(buffer);
  buffer.clear();
  release_if_large(buffer);
}

void BufferRing::push_copy(std::string_view bytes) { newest_slot().assign(bytes.data(), bytes.size()); }

bool BufferRing::pop_swap(std::string& out) noexcept {
  if (empty()) return false;
  // The slot keeps the spent buffer it was given, emptied, for later bytes.
  std::string& slot = slots_[first_];
  slot.swap(out);
  slot.clear();
  release_if_large(slot);
  first_ = (first_ + 1) % slots_.size();
  --size_;
  return true;
}

}  // namespace graph::util

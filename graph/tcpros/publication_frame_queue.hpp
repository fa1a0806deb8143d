#pragma once
// The publication's queue of encoded frames: the last `capacity` frames published,
// each with its number (0, 1, 2, ... in the order they were put in). Every subscriber
// reads it at its own place (the number of the next frame it is to get), so each has
// a bounded drop-oldest queue of its own while a frame is encoded and stored once,
// whatever the number of subscribers: one that falls more than `capacity` frames
// behind loses the oldest of its frames, and no other subscriber notices.
//
// The slots' buffers are recycled: a frame is encoded into a spare buffer and swapped
// into the slot of the oldest, whose buffer becomes the next spare, so once warmed up
// putting a frame in allocates nothing unless it outgrows every buffer. Not
// thread-safe: the publication guards the queue with its own lock.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "graph/error/error.hpp"
#include "graph/util/kept_capacity.hpp"

namespace graph::tcpros {

class FrameQueue {
 public:
  static constexpr std::size_t kDefaultCapacity = 100;

  // `capacity` of 0 counts as 1.
  explicit FrameQueue(std::size_t capacity = kDefaultCapacity) : slots_(capacity == 0 ? 1 : capacity) {}

  // Puts one frame at the back: `encode(buffer)` appends the frame's bytes to an empty
  // reused buffer and returns a Status. When it fails, the queue is unchanged and its
  // failure is returned. When the queue was full, the oldest frame is discarded.
  template <class Encode>
  Status push(Encode&& encode) {
    spare_.clear();
    if (Status encoded = encode(spare_); !encoded) {
      spare_.clear();
      return encoded;
    }
    std::string& slot = slots_[next_ % slots_.size()];
    slot.swap(spare_);
    util::release_if_large(spare_);
    ++next_;
    return {};
  }

  // The number the next frame will get: one past the newest.
  std::uint64_t next() const noexcept { return next_; }
  // The number of the oldest frame kept (next() when empty).
  std::uint64_t oldest() const noexcept { return next_ - size(); }
  // Frame `number`, for oldest() <= number < next(); the view lasts until the next push.
  std::string_view at(std::uint64_t number) const noexcept { return slots_[number % slots_.size()]; }

  // Frees the large buffers of the frames before `number` (see util/kept_capacity.hpp),
  // which no subscriber is to get any more; their numbers stay counted.
  void release_large_before(std::uint64_t number) noexcept {
    if (released_below_ < oldest()) released_below_ = oldest();
    for (; released_below_ < number && released_below_ < next_; ++released_below_)
      util::release_if_large(slots_[released_below_ % slots_.size()]);
  }

  bool empty() const noexcept { return next_ == 0; }
  std::size_t size() const noexcept { return next_ < slots_.size() ? static_cast<std::size_t>(next_) : slots_.size(); }
  std::size_t capacity() const noexcept { return slots_.size(); }

 private:
  std::vector<std::string> slots_;
  std::string spare_;  // the buffer that the next frame is encoded into
  std::uint64_t next_ = 0;
  std::uint64_t released_below_ = 0;  // release_large_before has passed the frames before it
};

}  // namespace graph::tcpros

#pragma once
// The publication's queue of encoded frames that wait for the sender: at most
// `capacity` of them, and putting one more in discards the oldest.
//
// A frame is encoded into a spare buffer and swapped into the ring
// (util/buffer_ring.hpp), whose recycled buffers go round between the two sides: once
// warmed up, neither side allocates unless a frame outgrows every buffer. Not
// thread-safe: the publication guards the queue with its own lock.

#include <cstddef>
#include <string>

#include "graph/error/error.hpp"
#include "graph/util/buffer_ring.hpp"

namespace graph::tcpros {

class FrameQueue {
 public:
  static constexpr std::size_t kDefaultCapacity = 100;

  explicit FrameQueue(std::size_t capacity = kDefaultCapacity) : ring_(capacity) {}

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
    ring_.push_swap(spare_);
    return {};
  }

  // Moves the oldest frame into `out`; the bytes that `out` held go back to the
  // queue as a buffer for later frames. False, with `out` untouched, when empty.
  bool pop(std::string& out) noexcept { return ring_.pop_swap(out); }

  bool empty() const noexcept { return ring_.empty(); }
  std::size_t size() const noexcept { return ring_.size(); }
  std::size_t capacity() const noexcept { return ring_.capacity(); }

 private:
  util::BufferRing ring_;
  std::string spare_;  // the buffer that the next frame is encoded into
};

}  // namespace graph::tcpros

#pragma once
// The publication's queue of encoded frames that wait for the sender: at most
// `capacity` of them, and putting one more in discards the oldest.
//
// Buffers are reused rather than freed: every slot of the ring keeps its buffer, a
// frame is encoded into a spare buffer and swapped into its slot, and taking a frame
// swaps it with the taker's spent buffer. Once warmed up, neither side allocates
// unless a frame outgrows every buffer. Not thread-safe: the publication guards the
// queue with its own lock.

#include <cstddef>
#include <string>
#include <vector>

#include "graph/error/error.hpp"

namespace graph::tcpros {

class FrameQueue {
 public:
  static constexpr std::size_t kDefaultCapacity = 100;
  // A buffer handed back with more capacity than this is freed rather than kept, so
  // that one huge record does not pin its memory in the ring for good.
  static constexpr std::size_t kKeptBufferCapacity = 64 * 1024;

  explicit FrameQueue(std::size_t capacity = kDefaultCapacity);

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
    place_spare();
    return {};
  }

  // Moves the oldest frame into `out`; the bytes that `out` held go back to the
  // queue as a buffer for later frames. False, with `out` untouched, when empty.
  bool pop(std::string& out);

  bool empty() const noexcept { return count_ == 0; }
  std::size_t size() const noexcept { return count_; }
  std::size_t capacity() const noexcept { return slots_.size(); }

 private:
  // Swaps the freshly encoded spare buffer into the slot after the newest frame, or
  // over the oldest one when full.
  void place_spare() noexcept;

  std::vector<std::string> slots_;
  std::string spare_;
  std::size_t head_ = 0;   // slot of the oldest frame
  std::size_t count_ = 0;  // frames waiting
};

}  // namespace graph::tcpros

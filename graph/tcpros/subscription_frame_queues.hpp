#pragma once
// The ring behind a subscription's drop-oldest callback queue (see
// subscription_frame_hand_off.hpp): a frame that finds it full pushes out the oldest
// one.
//
// A frame is copied once, into a slot's buffer, and then swapped through, never copied
// again; buffers are recycled: every slot keeps the buffer that was last swapped into
// it, and a taker gets that spent buffer back in exchange for its frame. Once warmed up,
// passing a frame from a reader to the callback thread allocates nothing. Not thread-safe: the hand-off
// guards both with its own lock.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace graph::tcpros {

// One frame as read: the 4 length bytes and the payload in one buffer.
struct Frame {
  std::string bytes;
};

// A buffer handed back with more capacity than this is freed rather than kept, so that
// one huge frame does not pin its memory in a ring for good.
inline constexpr std::size_t kKeptFrameCapacity = 64 * 1024;

// Frees `frame`'s buffer when it is larger than the rings keep.
void trim_frame_buffer(Frame& frame) noexcept;

// A first-in first-out ring of frames with a capacity fixed at construction; its slots
// are allocated once.
class FrameRing {
 public:
  // `capacity` of at least 1.
  explicit FrameRing(std::size_t capacity);

  std::size_t size() const noexcept { return size_; }
  std::size_t capacity() const noexcept { return slots_.size(); }
  bool empty() const noexcept { return size_ == 0; }
  bool full() const noexcept { return size_ == slots_.size(); }

  // Adds `frame`; when the ring is full the oldest frame is discarded first. `frame`
  // then holds a spent buffer (the discarded frame's, when one was discarded).
  void push_dropping_oldest(Frame& frame) noexcept;
  void push_dropping_oldest(Frame&& frame) noexcept { push_dropping_oldest(frame); }
  // The same with a copy of `bytes` into the slot's reused buffer.
  void push_copy_dropping_oldest(std::string_view bytes);
  // Moves the oldest frame into `out`, whose buffer stays behind for later frames.
  // The ring must not be empty.
  void pop_into(Frame& out) noexcept;
  Frame pop() noexcept;

 private:
  Frame& oldest() noexcept { return slots_[first_]; }
  // Makes room for one more frame, dropping the oldest when full; gives its slot.
  Frame& newest_slot() noexcept;
  void forget_oldest() noexcept;

  std::vector<Frame> slots_;
  std::size_t first_ = 0;
  std::size_t size_ = 0;
};

}  // namespace graph::tcpros

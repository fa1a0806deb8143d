#pragma once
// The two frame queues of a subscription: the 8-frame buffer that all its readers
// fill (a frame that finds it full is discarded) and the drop-oldest callback queue of
// the subscription's size (a frame that finds it full pushes out the oldest one).
// Frames are moved through them, never copied. Not thread-safe: the subscription
// guards both with its own lock.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace graph::tcpros {

// One frame as read: the 4 length bytes and the payload in one buffer, and the caller
// id of the publisher it came from (shared by every frame of that connection).
struct Frame {
  std::string bytes;
  std::shared_ptr<const std::string> publisher;
};

// The frame buffer between the readers and the connection worker.
inline constexpr std::size_t kFrameBufferFrames = 8;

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

  // Adds `frame` unless the ring is full; false (and `frame` left alone) when full.
  bool push_unless_full(Frame& frame);
  // Adds `frame`; when the ring is full the oldest frame is discarded first.
  void push_dropping_oldest(Frame&& frame);
  // Takes the oldest frame out. The ring must not be empty.
  Frame pop();

 private:
  std::vector<Frame> slots_;
  std::size_t first_ = 0;
  std::size_t size_ = 0;
};

}  // namespace graph::tcpros

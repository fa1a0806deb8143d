#pragma once
// The hand-off of a subscription's frames between its threads: the drop-oldest
// callback queue that the readers fill, and the callback thread's side of it. One
// mutex and one condition variable guard all of it.
//
// Who calls what: readers (loop threads) offer(); the callback thread take(); the
// release close() and wait_for_callback(). Shared by the subscription, its connections
// and its callback thread; lives as long as the last of them.
//
// Frames of every connection go straight into the callback queue, in the order they
// are offered: nothing that a connection request waits for (a publisher's answer, a
// connect) holds them up.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "graph/util/buffer_ring.hpp"

namespace graph::tcpros {

// Raised (level error) by a reader whose frame finds the hand-off already closed.
inline constexpr std::string_view kFailedToSendData = "Failed to send data to subscriber";

// One frame as read: the 4 length bytes and the payload in one buffer.
struct Frame {
  std::string bytes;
};

class FrameHandOff {
 public:
  // How long after a read its frames may wait for the callback thread to take frames
  // from a full queue (see offer) before they push out the oldest ones.
  static constexpr std::chrono::milliseconds kIdleTakerWait{5};
  // How long the callback thread spins for the next frame before it sleeps, when
  // frames have lately come faster than that.
  static constexpr std::chrono::microseconds kTakerSpin{10};

  // Called once, from the callback thread, when a paused offer may go on.
  using Resume = std::function<void()>;

  enum class Offered {
    all,     // every frame was taken (some may have been discarded as the queues say)
    paused,  // taken up to `taken`; the rest wait for `resume`
    closed,  // the hand-off is closed: nothing was taken
  };
  struct OfferResult {
    Offered outcome;
    std::size_t taken;
  };
  // What the callback queue holds and has lost so far.
  struct Counts {
    std::size_t waiting = 0;    // frames in the callback queue
    std::uint64_t dropped = 0;  // frames that newer ones pushed out of it (or kept out)
    bool taker_asleep = false;  // the callback thread sleeps in take() for a frame
  };

  // `queue_size` of 0 counts as 1.
  explicit FrameHandOff(std::size_t queue_size);
  FrameHandOff(const FrameHandOff&) = delete;
  FrameHandOff& operator=(const FrameHandOff&) = delete;

  // Readers: hands over `frames` in order, copying those that it keeps (a frame that
  // would be pushed out again within the same offer is never copied). When the
  // callback queue is full, a burst of frames that came together (held back by the
  // network) would push out frames that the callback is about to see: with `may_wait`
  // the offer stops there and `resume` is called once the callback thread has taken
  // one, so a short burst reaches the callback whole. Otherwise the oldest waiting frame
  // is discarded, and a callback that stays slower than its publishers sees the newest
  // frames. Never blocks.
  OfferResult offer(std::span<const std::string_view> frames, bool may_wait, const Resume& resume);

  // The callback thread: ends the previous callback and waits for the next frame,
  // which it moves into `frame`. False once the hand-off is closed.
  bool take(Frame& frame);

  // The callback thread when it waits for frames elsewhere (on its connections, see
  // subscription_read_set.hpp): as take(), but never waits. With `unfinished` (the
  // previous callback left work that goes out before the thread waits or ends, its held
  // console lines), when no frame is there or the hand-off is closed, it returns
  // `finish` and the previous callback stays in progress, so that the release waits
  // for that work (within its bound) as for the callback itself.
  enum class Took { frame, none, closed, finish };
  Took take_now(Frame& frame, bool unfinished = false);

  // What an offer that needs no resume passes: the caller offers the rest itself.
  static const Resume& no_resume();

  // The release: no take() succeeds any more and waiting offers are dropped. Then
  // wait_for_callback() waits up to `bound` for a callback in progress to end; true
  // when none runs any more.
  void close();
  bool wait_for_callback(std::chrono::milliseconds bound);

  // Any thread; takes the lock briefly.
  Counts counts() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;  // a frame for the taker, or close / a callback's end for the release
  // Guarded by mutex_.
  util::BufferRing queue_;  // the callback queue
  bool closed_ = false;
  bool taker_sleeping_ = false;
  bool in_callback_ = false;
  std::vector<Resume> paused_;  // offers waiting for the taker
  std::uint64_t dropped_ = 0;
  // Counts the changes that end the taker's wait, offers that queued frames and the
  // close, so that its spin sees them without the lock. Written under mutex_.
  std::atomic<std::uint64_t> changes_{0};
  bool spin_ = false;  // the taker's: whether its next wait spins first
};

}  // namespace graph::tcpros

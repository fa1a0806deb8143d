/*
 * Passes frames from readers to one callback thread through a bounded queue under one mutex. An
 * offer that may wait on a full queue leaves its resume behind, and the next take that gets a
 * frame runs it. Each take also ends the previous callback, which is what a release waits for
 * after closing. Once closed, frames still queued are no longer handed out.
 */
#include "graph/tcpros/subscription_frame_hand_off.hpp"

#include <algorithm>
#include <utility>

#include "graph/util/spin_wait.hpp"

namespace graph::tcpros {

namespace {
using Clock = std::chrono::steady_clock;
}

FrameHandOff::FrameHandOff(std::size_t queue_size) : queue_(queue_size) {}

FrameHandOff::OfferResult FrameHandOff::offer(std::span<const std::string_view> frames, bool may_wait,
                                              const Resume& resume) {
  std::unique_lock lock(mutex_);
  if (closed_) return {Offered::closed, 0};
  std::size_t at = 0;
  Offered outcome = Offered::all;
  while (at < frames.size()) {
    if (queue_.full() && may_wait) {
      paused_.push_back(resume);
      outcome = Offered::paused;
      break;
    }
    if (queue_.full()) {
      // Each frame from here on pushes out the oldest: only the newest ones stay.
      const std::size_t kept_from = std::max(at, frames.size() - std::min(frames.size(), queue_.capacity()));
      // With 10 frames, 2 already taken and room for 3, kept_from is max(2, 10 - 3) = 7: frames 2
      // to 6 count as dropped without a copy, then 7 to 9 push out three more, 8 drops in all.
      dropped_ += kept_from - at;
      for (at = kept_from; at < frames.size(); ++at) {
        queue_.push_copy(frames[at]);
        ++dropped_;
      }
      break;
    }
    queue_.push_copy(frames[at++]);
  }
  if (at == 0) return {outcome, 0};
  changes_.fetch_add(1, std::memory_order_release);
  // Clearing the flag here keeps later offers from signalling the same sleep again.
  const bool wake = std::exchange(taker_sleeping_, false);
  lock.unlock();
  if (wake) changed_.notify_all();
  return {outcome, at};
}

bool FrameHandOff::take(Frame& frame) {
  std::unique_lock lock(mutex_);
  if (in_callback_) {
    in_callback_ = false;
    if (closed_) changed_.notify_all();
  }
  if (closed_) return false;
  const auto dry = Clock::now();
  if (queue_.empty() && spin_) {
    // Frames have lately come faster than a sleep and a wake-up: a short spin usually
    // sees the next one, and the reader then need not wake this thread.
    const std::uint64_t seen = changes_.load(std::memory_order_relaxed);
    lock.unlock();
    util::spin_until([&] { return changes_.load(std::memory_order_acquire) != seen; }, kTakerSpin);
    lock.lock();
  }
  while (queue_.empty() && !closed_) {
    taker_sleeping_ = true;
    changed_.wait(lock);
  }
  taker_sleeping_ = false;
  // A wait of 3 microseconds lets the next one spin; one of 40 sends it straight to sleep.
  spin_ = Clock::now() - dry < kTakerSpin;
  if (closed_) return false;
  queue_.pop_swap(frame.bytes);
  in_callback_ = true;
  std::vector<Resume> resumes;
  resumes.swap(paused_);
  lock.unlock();
  // Run without the mutex, so a resume that calls back into this object cannot deadlock.
  for (const Resume& resume : resumes) resume();
  return true;
}

FrameHandOff::Took FrameHandOff::take_now(Frame& frame, bool unfinished) {
  std::unique_lock lock(mutex_);
  // in_callback_ stays true here, so wait_for_callback() goes on waiting until a later call clears
  // it.
  if (unfinished && in_callback_ && (closed_ || queue_.empty())) return Took::finish;
  if (in_callback_) {
    in_callback_ = false;
    if (closed_) changed_.notify_all();
  }
  if (closed_) return Took::closed;
  if (queue_.empty()) return Took::none;
  queue_.pop_swap(frame.bytes);
  in_callback_ = true;
  std::vector<Resume> resumes;
  resumes.swap(paused_);
  lock.unlock();
  for (const Resume& resume : resumes) resume();
  return Took::frame;
}

const FrameHandOff::Resume& FrameHandOff::no_resume() {
  // Never destroyed, so its first use registers nothing to run at exit.
  static const Resume* const kNone = new Resume([] {});
  return *kNone;
}

void FrameHandOff::close() {
  std::vector<Resume> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changes_.fetch_add(1, std::memory_order_release);
    dropped.swap(paused_);
  }
  changed_.notify_all();
}

FrameHandOff::Counts FrameHandOff::counts() const {
  std::lock_guard lock(mutex_);
  return {queue_.size(), dropped_, taker_sleeping_};
}

// Call close() first: until then the end of a callback sends no notify, and this could sleep on
// until the bound.
bool FrameHandOff::wait_for_callback(std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, bound, [&] { return !in_callback_; });
}

}  // namespace graph::tcpros

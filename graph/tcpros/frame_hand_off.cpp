// The hand-off of frames from the frame buffer to the callback queue (see
// hand_over_frames in subscription_state.hpp).

#include <utility>

#include "graph/tcpros/subscription_state.hpp"
#include "graph/util/spin_wait.hpp"

namespace graph::tcpros::detail {

namespace {

// Waits until the idle delivery thread has taken a frame, the release comes, or
// kIdleDeliveryWait has passed. It is about to run, so a short spin usually sees it
// take the frame without either thread paying for a sleep and a wake-up.
void wait_for_idle_delivery(SubscriptionState& state, std::unique_lock<std::mutex>& lock) {
  const std::uint64_t taken = state.frames_taken.load(std::memory_order_relaxed);
  lock.unlock();
  const bool took = util::spin_until(
      [&] {
        return state.frames_taken.load(std::memory_order_acquire) != taken ||
               state.stop_requested.load(std::memory_order_relaxed);
      },
      kIdleDeliverySpin);
  lock.lock();
  if (took) return;
  ++state.hand_off_waiters;
  state.frame_taken.wait_for(lock, kIdleDeliveryWait, [&] {
    return state.stopping || state.in_callback || !state.callback_queue.full();
  });
  --state.hand_off_waiters;
}

}  // namespace

bool hand_over_frames(SubscriptionState& state, std::unique_lock<std::mutex>& lock, bool only_while_worker_idle) {
  const auto may_move = [&] { return !only_while_worker_idle || state.worker_waiting; };
  bool moved = false;
  while (!state.frame_buffer.empty() && !state.stopping && may_move()) {
    if (state.callback_queue.full() && !state.in_callback) {
      // The frames already moved are what it is to take: wake it first.
      if (std::exchange(state.delivery_waiting, false)) state.delivery_wake.notify_one();
      wait_for_idle_delivery(state, lock);
      if (state.stopping || !may_move()) break;
    }
    state.frame_buffer.move_oldest_to(state.callback_queue);
    state.frames_queued.fetch_add(1, std::memory_order_release);
    moved = true;
  }
  return moved && std::exchange(state.delivery_waiting, false);
}

void wake_delivery(SubscriptionState& state) { state.delivery_wake.notify_one(); }

}  // namespace graph::tcpros::detail

// The delivery thread of a subscription: takes frames from the callback queue, oldest
// first, and hands their payloads to the message handler, one at a time.

#include <chrono>

#include "graph/error/fatal.hpp"
#include "graph/log/components.hpp"
#include "graph/log/diagnostics.hpp"
#include "graph/tcpros/frame.hpp"
#include "graph/tcpros/subscription_state.hpp"
#include "graph/util/spin_wait.hpp"

namespace graph::tcpros::detail {

namespace {

inline constexpr std::string_view kFailedToDecode = "Failed to decode message: ";

using Clock = std::chrono::steady_clock;

// Waits with the lock held until the callback queue has a frame or the release comes.
// When frames have lately come within kDeliverySpin of the queue running dry, it
// first spins that long for the next one: the reader then finds it awake and need
// not wake it. Otherwise, or when the spin ends empty, it sleeps until woken. Gives
// whether the next wait should spin.
bool wait_for_frame(SubscriptionState& state, std::unique_lock<std::mutex>& lock, bool spin) {
  if (state.stopping || !state.callback_queue.empty()) return spin;
  const auto dry = Clock::now();
  if (spin) {
    const std::uint64_t queued = state.frames_queued.load(std::memory_order_relaxed);
    lock.unlock();
    util::spin_until(
        [&] {
          return state.frames_queued.load(std::memory_order_acquire) != queued ||
                 state.stop_requested.load(std::memory_order_relaxed);
        },
        kDeliverySpin);
    lock.lock();
  }
  while (!state.stopping && state.callback_queue.empty()) {
    state.delivery_waiting = true;
    state.delivery_wake.wait(lock);
  }
  state.delivery_waiting = false;
  return Clock::now() - dry < kDeliverySpin;
}

}  // namespace

void run_delivery(std::shared_ptr<SubscriptionState> state) {
  name_this_thread("subscription delivery");
  // The frame being handled; its buffer goes back to the queue with the next take.
  Frame frame;
  bool spin = false;
  std::unique_lock lock(state->mutex);
  for (;;) {
    spin = wait_for_frame(*state, lock, spin);
    if (state->stopping) return;
    state->callback_queue.pop_into(frame);
    state->frames_taken.fetch_add(1, std::memory_order_release);
    state->in_callback = true;
    const bool hand_off_sleeps = state->hand_off_waiters > 0;
    lock.unlock();
    if (hand_off_sleeps) state->frame_taken.notify_all();
    auto handled = state->handler->handle(frame_payload(frame.bytes));
    if (!handled) GRAPH_DIAG(error, log::components::subscriber, kFailedToDecode, handled.error().text());
    trim_frame_buffer(frame);
    lock.lock();
    state->in_callback = false;
    if (state->stopping) state->callback_done.notify_all();
  }
}

}  // namespace graph::tcpros::detail

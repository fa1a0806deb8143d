// The delivery thread of a subscription: takes frames from the callback queue, oldest
// first, and hands their payloads to the message handler, one at a time.

#include "graph/error/fatal.hpp"
#include "graph/log/components.hpp"
#include "graph/log/diagnostics.hpp"
#include "graph/tcpros/frame.hpp"
#include "graph/tcpros/subscription_state.hpp"

namespace graph::tcpros::detail {

namespace {
inline constexpr std::string_view kFailedToDecode = "Failed to decode message: ";
}  // namespace

void run_delivery(std::shared_ptr<SubscriptionState> state) {
  name_this_thread("subscription delivery");
  // The frame being handled; its buffer goes back to the queue with the next take.
  Frame frame;
  std::unique_lock lock(state->mutex);
  for (;;) {
    while (!state->stopping && state->callback_queue.empty()) {
      state->delivery_waiting = true;
      state->delivery_wake.wait(lock);
    }
    state->delivery_waiting = false;
    if (state->stopping) return;
    state->callback_queue.pop_into(frame);
    state->in_callback = true;
    const bool hand_off_waits = state->hand_off_waiters > 0;
    lock.unlock();
    if (hand_off_waits) state->frame_taken.notify_all();
    auto handled = state->handler->handle(frame_payload(frame.bytes));
    if (!handled) GRAPH_DIAG(error, log::components::subscriber, kFailedToDecode, handled.error().text());
    trim_frame_buffer(frame);
    lock.lock();
    state->in_callback = false;
    if (state->stopping) state->callback_done.notify_all();
  }
}

}  // namespace graph::tcpros::detail

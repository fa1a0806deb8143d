#include "graph/tcpros/subscription_delivery.hpp"

#include <chrono>
#include <mutex>
#include <vector>

#include "graph/log/components.hpp"
#include "graph/log/console.hpp"
#include "graph/log/diagnostics.hpp"
#include "graph/msgs/frame.hpp"
#include "graph/os/thread_name.hpp"
#include "graph/util/concat.hpp"
#include "graph/util/kept_capacity.hpp"

namespace graph::tcpros::detail {

namespace {

constexpr std::string_view kCallbackThreadPrefix = "sub ";
// With gathered callback lines (log/callback_lines.hpp): a callback that returned
// within this time lets the next one's lines wait behind its own, and lines wait at
// most the second.
constexpr std::chrono::microseconds kFastCallback{50};
constexpr std::chrono::milliseconds kLongestHeld{1};

}  // namespace

namespace {

void handle(MessageHandler& handler, Frame& frame) {
  if (auto handled = handler.handle(msgs::frame_payload(frame.bytes)); !handled)
    GRAPH_DIAG(error, log::components::kSubscriber, kFailedToDecode, handled.error().text());
  util::release_if_large(frame.bytes);
}

}  // namespace

void run_callbacks(std::string topic, std::shared_ptr<FrameHandOff> hand_off, std::shared_ptr<MessageHandler> handler,
                   std::shared_ptr<SubscriptionReadSet> read_set) {
  os::name_this_thread(util::concat(kCallbackThreadPrefix, topic));
  // The frame being handled; its buffer goes back to the queue with the next take.
  Frame frame;
  if (!read_set) {
    while (hand_off->take(frame)) handle(*handler, frame);
    return;
  }
  // The frames that the thread finds there one after another are a run: with gathered
  // lines, the lines of a run's callbacks but the first wait and go out together
  // before the thread waits again or ends. They go while the last of those callbacks
  // still counts as in progress, so that a release waits for them as for a callback
  // (within its bound: a standard output that nobody reads never holds up the exit),
  // and with the connections read by the loop meanwhile, as during a callback.
  const bool gathered = log::callback_lines_gathered();
  bool in_run = false;  // the callback before returned fast, with no wait since
  std::chrono::steady_clock::time_point held_since;
  const auto write_held = [&] {
    read_set->before_callback();
    log::flush_console_lines();
    read_set->after_callback();
    in_run = false;
  };
  for (;;) {
    read_set->refill();
    if (gathered && !in_run && log::console_lines_held()) write_held();
    const FrameHandOff::Took took = hand_off->take_now(frame, gathered && log::console_lines_held());
    if (took == FrameHandOff::Took::finish) {
      write_held();
      continue;
    }
    if (took == FrameHandOff::Took::closed) return;
    if (took == FrameHandOff::Took::none) {
      in_run = false;
      if (!read_set->wait_and_read()) return;
      continue;
    }
    read_set->before_callback();
    if (!gathered) {
      handle(*handler, frame);
      read_set->after_callback();
      continue;
    }
    const bool was_held = log::console_lines_held();
    log::hold_console_lines(in_run);
    const auto start = std::chrono::steady_clock::now();
    handle(*handler, frame);
    const auto end = std::chrono::steady_clock::now();
    log::hold_console_lines(false);
    read_set->after_callback();
    if (!was_held && log::console_lines_held()) held_since = start;
    in_run = end - start < kFastCallback && !(log::console_lines_held() && end - held_since >= kLongestHeld);
  }
}

void keep_until_exit(std::thread thread) {
  static std::mutex mutex;
  // Never destroyed: destroying a joinable thread would end the process at exit.
  static auto* kept = new std::vector<std::thread>();
  std::lock_guard lock(mutex);
  kept->push_back(std::move(thread));
}

}  // namespace graph::tcpros::detail

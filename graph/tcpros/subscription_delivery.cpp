#include "graph/tcpros/subscription_delivery.hpp"

#include <mutex>
#include <vector>

#include "graph/log/components.hpp"
#include "graph/log/diagnostics.hpp"
#include "graph/msgs/frame.hpp"
#include "graph/os/thread_name.hpp"
#include "graph/util/concat.hpp"
#include "graph/util/kept_capacity.hpp"

namespace graph::tcpros::detail {

namespace {

constexpr std::string_view kCallbackThreadPrefix = "sub ";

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
  for (;;) {
    read_set->refill();
    const FrameHandOff::Took took = hand_off->take_now(frame);
    if (took == FrameHandOff::Took::closed) return;
    if (took == FrameHandOff::Took::none) {
      if (!read_set->wait_and_read()) return;
      continue;
    }
    read_set->before_callback();
    handle(*handler, frame);
    read_set->after_callback();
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

#include "graph/tcpros/subscription.hpp"

#include "graph/tcpros/subscription_connection_worker.hpp"
#include "graph/tcpros/subscription_delivery.hpp"
#include "graph/tcpros/subscription_frame_hand_off.hpp"
#include "graph/tcpros/subscription_publishers.hpp"

namespace graph::tcpros {

Subscription::Subscription(boost::asio::io_context& io, SubscriptionSettings settings,
                           std::unique_ptr<MessageHandler> handler)
    : topic_(settings.topic),
      type_(settings.type),
      hand_off_(std::make_shared<FrameHandOff>(settings.queue_size)),
      worker_(std::make_shared<ConnectionWorker>(io, SubscriptionIdentity{settings.caller_id, topic_, type_},
                                                 settings.limits, hand_off_)),
      lists_(std::make_shared<SubscriptionPublishers>(
          io, SubscriptionPublishers::Settings{settings.caller_id, topic_, settings.limits.request_topic},
          settings.request_topic ? std::move(settings.request_topic) : request_topic_over(io), worker_)),
      callback_thread_(detail::run_callbacks, hand_off_, std::shared_ptr<MessageHandler>(std::move(handler))) {}

Subscription::~Subscription() { release(); }

void Subscription::apply_publishers(std::vector<std::string> uris, std::function<void(Status)> done,
                                    std::optional<std::chrono::milliseconds> answer_within) {
  lists_->apply(std::move(uris), std::move(done), answer_within);
}

std::vector<std::string> Subscription::known_publishers() const { return lists_->known(); }

std::vector<Header> Subscription::connection_headers() const { return worker_->connection_headers(); }

Subscription::FrameCounts Subscription::frame_counts() const {
  const FrameHandOff::Counts counts = hand_off_->counts();
  return {counts.waiting, counts.dropped};
}

void Subscription::release() {
  if (released_) return;
  released_ = true;
  hand_off_->close();
  lists_->release();
  worker_->release();
  if (std::this_thread::get_id() == callback_thread_.get_id()) {
    // From inside a callback: the thread ends when it returns, and cannot join itself.
    detail::keep_until_exit(std::move(callback_thread_));
    return;
  }
  if (hand_off_->wait_for_callback(kCallbackWait))
    callback_thread_.join();
  else
    detail::keep_until_exit(std::move(callback_thread_));
}

}  // namespace graph::tcpros

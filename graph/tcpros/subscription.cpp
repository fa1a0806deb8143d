/*
 * Joins the parts of a subscription into one object and ties their lifetimes together. Publisher
 * lists go to the negotiating part, which works with the connections; those share a frame hand-off
 * with a dedicated thread that runs the user's handler. The parts are held by shared pointers, so
 * one still in use elsewhere can outlive the subscription. Release shuts them down in a fixed
 * order and then deals with the thread.
 */
#include "graph/tcpros/subscription.hpp"

#include <atomic>
#include <thread>

#include "graph/tcpros/subscription_connections.hpp"
#include "graph/tcpros/subscription_delivery.hpp"
#include "graph/tcpros/subscription_frame_hand_off.hpp"
#include "graph/tcpros/subscription_publishers.hpp"

namespace graph::tcpros {
namespace {

// The parts of subscription.hpp together; the one implementation of Subscription.
class TcpSubscription final : public Subscription {
 public:
  // Members are built in declaration order, so each part may take the ones declared above it. A
  // caller-supplied request_topic replaces the default made over io. The type gate exists only for
  // a subscription to any type, and the connections and the message handler then share the same
  // one.
  TcpSubscription(boost::asio::io_context& io, SubscriptionSettings settings, FrameHandler handler)
      : topic_(settings.topic),
        hand_off_(std::make_shared<FrameHandOff>(settings.queue_size)),
        read_set_(SubscriptionReadSet::create(io, topic_, hand_off_)),
        publisher_types_(msgs::is_any_type(settings.type) ? std::make_shared<PublisherTypeGate>() : nullptr),
        connections_(std::make_shared<SubscriptionConnections>(
            io, SubscriptionIdentity{settings.caller_id, topic_, settings.type, publisher_types_}, settings.limits,
            hand_off_, read_set_)),
        lists_(std::make_shared<SubscriptionPublishers>(
            io, SubscriptionPublishers::Settings{settings.caller_id, topic_, settings.limits.request_topic},
            settings.request_topic ? std::move(settings.request_topic) : request_topic_over(io), connections_)),
        callback_thread_(detail::run_callbacks, topic_, hand_off_,
                         std::make_shared<MessageHandler>(std::move(handler), settings.type, publisher_types_),
                         read_set_) {}
  ~TcpSubscription() override { release(); }
  TcpSubscription(const TcpSubscription&) = delete;
  TcpSubscription& operator=(const TcpSubscription&) = delete;

  const std::string& topic() const noexcept override { return topic_; }

  void apply_publishers(std::vector<std::string> uris, std::function<void(Status)> done,
                        std::optional<std::chrono::milliseconds> answer_within) override {
    // After the release the list finds nothing to negotiate and succeeds at once.
    lists_->apply(std::move(uris), std::move(done), answer_within);
  }

  FrameCounts frame_counts() const override {
    const FrameHandOff::Counts counts = hand_off_->counts();
    return {counts.waiting, counts.dropped};
  }

  std::vector<std::string> known_publishers() const override {
    if (released_.load(std::memory_order_acquire)) return {};
    return lists_->known();
  }

  std::vector<Header> connection_headers() const override { return connections_->connection_headers(); }

  void release() override {
    // Only the first call gets past this exchange, so the destructor does nothing after an
    // explicit release, and the thread is joined or given away once.
    if (released_.exchange(true, std::memory_order_acq_rel)) return;
    hand_off_->close();
    if (read_set_) read_set_->close();
    lists_->release();
    connections_->release();
    if (std::this_thread::get_id() == callback_thread_.get_id()) {
      // From inside a callback: the thread ends when it returns, and cannot join itself.
      detail::keep_until_exit(std::move(callback_thread_));
      return;
    }
    // A std::thread destroyed while joinable terminates the process, so both branches leave it
    // empty: joined if the wait succeeds, otherwise moved out, which keeps a long callback from
    // holding up the release.
    if (hand_off_->wait_for_callback(kCallbackWait)) callback_thread_.join();
    else detail::keep_until_exit(std::move(callback_thread_));
  }

 private:
  const std::string topic_;
  const std::shared_ptr<FrameHandOff> hand_off_;
  // Null where the platform has no socket watch: the loop then reads every connection.
  const std::shared_ptr<SubscriptionReadSet> read_set_;
  // A generic subscription's: the type its publishers fix. Null otherwise.
  const std::shared_ptr<PublisherTypeGate> publisher_types_;
  const std::shared_ptr<SubscriptionConnections> connections_;
  const std::shared_ptr<SubscriptionPublishers> lists_;
  // Read by known_publishers on any thread.
  std::atomic<bool> released_{false};
  // Declared last so that everything else, released_ included, is built before the thread starts.
  // The thread gets copies of the topic and the shared pointers, not this object.
  std::thread callback_thread_;
};

}  // namespace

std::shared_ptr<Subscription> Subscription::create(boost::asio::io_context& io, SubscriptionSettings settings,
                                                   FrameHandler handler) {
  return std::make_shared<TcpSubscription>(io, std::move(settings), std::move(handler));
}

}  // namespace graph::tcpros

// The real transport: the TCPROS subscription and the TCPROS log-topic publication
// behind the node core's interfaces.
#include "graph/node/tcpros_transport.hpp"

#include <mutex>

#include "graph/tcpros/publication.hpp"
#include "graph/tcpros/subscription.hpp"
#include "graph/tcpros/subscription_message_handler.hpp"

namespace graph::node {
namespace {

class FrameMessageHandler final : public tcpros::MessageHandler {
 public:
  explicit FrameMessageHandler(FrameHandler handler) : handler_(std::move(handler)) {}
  Status handle(std::string_view payload) override { return handler_(payload); }

 private:
  FrameHandler handler_;
};

class TcprosSubscription final : public TopicSubscription {
 public:
  explicit TcprosSubscription(std::unique_ptr<tcpros::Subscription> subscription)
      : subscription_(std::move(subscription)) {}

  void apply_publishers(std::vector<std::string> uris, std::optional<std::chrono::milliseconds> answer_within,
                        PublishersApplied done) override {
    std::unique_lock lock(mutex_);
    // Released: nothing left to negotiate for, and nothing failed.
    if (!subscription_) {
      lock.unlock();
      return done(Status());
    }
    subscription_->apply_publishers(std::move(uris), std::move(done), answer_within);
  }
  std::vector<std::string> known_publishers() override {
    std::lock_guard lock(mutex_);
    if (!subscription_) return {};
    return subscription_->known_publishers();
  }
  // Destroying the TCPROS subscription is its release: deliveries stop when it returns.
  void release() override {
    std::unique_ptr<tcpros::Subscription> released;
    {
      std::lock_guard lock(mutex_);
      released = std::move(subscription_);
    }
  }

 private:
  std::mutex mutex_;
  std::unique_ptr<tcpros::Subscription> subscription_;
};

class TcprosLogPublication final : public LogPublication {
 public:
  explicit TcprosLogPublication(std::unique_ptr<tcpros::Publication> publication)
      : publication_(std::move(publication)) {}
  std::uint16_t port() const noexcept override { return publication_->port(); }
  Status publish(const msgs::LogRecord& record) override { return publication_->publish(record); }
  void release() override { publication_->release(); }

 private:
  std::unique_ptr<tcpros::Publication> publication_;
};

class TcprosTransport final : public Transport {
 public:
  explicit TcprosTransport(boost::asio::io_context& io) : io_(io) {}

  Result<std::unique_ptr<LogPublication>> create_log_publication(const PeerIdentity& peer,
                                                                 const std::string& topic,
                                                                 std::shared_ptr<time::Clock> clock) override {
    tcpros::PublicationSettings settings{.bind_address = peer.bind_address, .topic = topic,
                                         .caller_id = peer.caller_id};
    auto publication = tcpros::Publication::create(io_, std::move(settings), std::move(clock));
    if (!publication) return forward_error(publication);
    return std::make_unique<TcprosLogPublication>(std::move(*publication));
  }

  Result<std::shared_ptr<TopicSubscription>> create_subscription(const PeerIdentity& peer,
                                                                 const std::string& topic,
                                                                 const msgs::TypeIdentity& type,
                                                                 std::size_t queue_size,
                                                                 FrameHandler handler) override {
    tcpros::SubscriptionSettings settings{.topic = topic, .type = type, .queue_size = queue_size,
                                          .caller_id = peer.caller_id};
    auto subscription = std::make_unique<tcpros::Subscription>(
        io_, std::move(settings), std::make_unique<FrameMessageHandler>(std::move(handler)));
    return std::shared_ptr<TopicSubscription>(std::make_shared<TcprosSubscription>(std::move(subscription)));
  }

 private:
  boost::asio::io_context& io_;
};

}  // namespace

Transport& tcpros_transport(boost::asio::io_context& io) {
  static TcprosTransport* transport = new TcprosTransport(io);
  return *transport;
}

}  // namespace graph::node

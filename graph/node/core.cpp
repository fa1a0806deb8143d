#include "graph/node/core.hpp"

#include <future>

#include "graph/log/components.hpp"
#include "graph/log/diagnostics.hpp"
#include "graph/node/texts.hpp"

namespace graph::node {

namespace components = log::components;

namespace {
// How often subscribe's wait for the first list looks for a stop request.
constexpr std::chrono::milliseconds kFirstListPoll{20};
}  // namespace

Core::Core(names::Identity identity, Transport& transport) : setup_(std::move(identity), transport) {}

Core::~Core() = default;

Shutdown::Steps Core::shutdown_steps() {
  return {
      .run_hook =
          [this] {
            if (auto topic = take_log_publication()) withdraw_publication(*topic);
          },
      .wake_sleepers =
          [this] {
            if (const auto& clock = setup_.clock()) clock->wake_for_shutdown();
          },
      .take_left_registered = [this] { return tables_.take_withdrawn_at_exit(); },
      .withdraw_subscription = [this](const std::string& topic) { withdraw_subscription(topic); },
      .take_left_published = [this] { return tables_.take_published_at_exit(); },
      .withdraw_publication = [this](const std::string& topic) { withdraw_publication(topic); },
  };
}

Result<Core::Subscribed> Core::subscribe(std::string_view topic_text, const msgs::TypeIdentity& type,
                                         std::size_t queue_size, tcpros::FrameHandler handler, AtExit at_exit) {
  auto resolved = resolver().translate(topic_text);
  if (!resolved) return forward_error(resolved);
  std::string topic = resolved->text();

  auto made = tables_.add_subscription(topic, type, at_exit, [&] {
    return setup_.transport().create_subscription(setup_.peer(), topic, type, queue_size, std::move(handler));
  });
  if (!made) return forward_error(made);
  std::shared_ptr<tcpros::Subscription> subscription = std::move(*made);

  auto publishers = master().register_subscriber(topic, type.name);
  if (!publishers) {
    unsubscribe(subscription, topic);
    return forward_error(publishers);
  }
  // The diagnostic comes before the end is told, so that when the list ends within the
  // wait it is printed before subscribe returns.
  auto ended = std::make_shared<std::promise<void>>();
  auto first_list = ended->get_future();
  subscription->apply_publishers(std::move(*publishers), [topic, ended](Status applied) {
    if (!applied)
      GRAPH_DIAG(error, components::kTopics, texts::kFailedToSubscribeAll, topic, "': ", applied.error().text());
    ended->set_value();
  });
  // A stop request ends the wait too: the application is to leave at once.
  const auto waited_enough = std::chrono::steady_clock::now() + kFirstListWait;
  while (first_list.wait_for(kFirstListPoll) != std::future_status::ready && !shutdown_requested() &&
         std::chrono::steady_clock::now() < waited_enough) {
  }
  return Subscribed{std::move(subscription), std::move(topic)};
}

void Core::unsubscribe(const std::shared_ptr<tcpros::Subscription>& subscription, const std::string& topic) {
  // Counted from before the removal, so that the guard never sees the subscription
  // gone from the table while its withdrawal has not started.
  shutdown_.withdrawal_started();
  const bool ours = tables_.remove_subscription(subscription);
  subscription->release();
  if (ours) withdraw_subscription(topic);
  shutdown_.withdrawal_ended();
}

void Core::withdraw_subscription(const std::string& topic) {
  if (auto withdrawn = master().unregister_subscriber(topic, shutdown_.withdrawal_time_left()); !withdrawn)
    GRAPH_DIAG(error, components::kTopics, texts::kErrorWhileUnloading, withdrawn.error().chain());
}

Result<Core::Advertised> Core::advertise(std::string_view topic_text, std::shared_ptr<const msgs::TypeIdentity> type,
                                         std::size_t queue_size, bool latch) {
  auto resolved = resolver().translate(topic_text);
  if (!resolved) return forward_error(resolved);
  std::string topic = resolved->text();
  const std::string type_name(type->name);

  auto made = tables_.add_publication(topic, type_name, [&] {
    return setup_.transport().create_publication(setup_.peer(), topic, std::move(type), queue_size, latch);
  });
  if (!made) return forward_error(made);
  std::shared_ptr<tcpros::Publication> publication = std::move(*made);

  auto registered = master().register_publisher(topic, type_name);
  if (!registered) {
    GRAPH_DIAG(error, components::kTopics, texts::kFailedToRegisterPublisher, topic, "': ", registered.error().chain());
    unadvertise(publication, topic);
    return forward_error(registered);
  }
  return Advertised{std::move(publication), std::move(topic)};
}

void Core::unadvertise(const std::shared_ptr<tcpros::Publication>& publication, const std::string& topic) {
  // Counted from before the removal, as an unsubscribe is (see there).
  shutdown_.withdrawal_started();
  const bool ours = tables_.remove_publication(topic);
  publication->release();
  if (ours) withdraw_publication(topic);
  shutdown_.withdrawal_ended();
}

Status Core::publish_log_topic(const std::string& topic) {
  auto made = setup_.transport().create_log_publication(setup_.peer(), topic, clock());
  if (!made) return forward_error(made);
  std::uint16_t port = (*made)->port();
  tables_.add_publication(topic, std::string(msgs::kRosoutLogType.name), port);
  log_records_.set_publication(std::move(*made), topic, clock());
  auto registered = master().register_publisher(topic, msgs::kRosoutLogType.name);
  if (!registered) {
    GRAPH_DIAG(error, components::kTopics, texts::kFailedToRegisterPublisher, topic, "': ", registered.error().chain());
    if (take_log_publication()) withdraw_publication(topic);
    return forward_error(registered);
  }
  return {};
}

std::optional<std::string> Core::take_log_publication() {
  auto [publication, topic] = log_records_.take_publication();
  if (!publication) return std::nullopt;
  tables_.remove_publication(topic);
  // No log call is inside publish any more (that happens under the publication's lock,
  // which take_publication took), and none will find the publication again. Releasing
  // and destroying it close its sockets through the loop and never wait for a peer.
  publication->release();
  return topic;
}

void Core::withdraw_publication(const std::string& topic) {
  if (auto withdrawn = master().unregister_publisher(topic, shutdown_.withdrawal_time_left()); !withdrawn)
    GRAPH_DIAG(error, components::kTopics, texts::kErrorWhileUnloading, withdrawn.error().chain());
}

}  // namespace graph::node

#include "graph/tcpros/subscription.hpp"

#include <thread>

#include <boost/asio/ip/tcp.hpp>

#include "graph/error/fatal.hpp"
#include "graph/log/components.hpp"
#include "graph/log/diagnostics.hpp"
#include "graph/tcpros/publisher_negotiation.hpp"
#include "graph/tcpros/subscription_state.hpp"

namespace graph::tcpros {

namespace {
inline constexpr std::string_view kFailedToConnectToPublisher = "Failed to connect to publisher '";
// The worker ends only at release, so a negotiation cannot normally meet this.
inline constexpr std::string_view kConnectedThreadDied = "Connected thread died";
// Queues one connection request for the worker, waiting for room.
void queue_connection(detail::SubscriptionState& state, const boost::asio::ip::tcp::endpoint& address) {
  std::unique_lock lock(state.mutex);
  ++state.room_waiters;
  state.room.wait(lock, [&state] {
    return state.worker_gone || state.requests.size() < kMaxWaitingConnections;
  });
  --state.room_waiters;
  if (state.worker_gone) fatal_stop(kConnectedThreadDied);
  state.requests.push_back(address);
  if (state.worker_waiting) state.worker_wake.notify_one();
}

}  // namespace

Subscription::Subscription(SubscriptionSettings settings, std::unique_ptr<MessageHandler> handler)
    : state_(std::make_shared<detail::SubscriptionState>(std::move(settings.topic), settings.type,
                                                         settings.queue_size, std::move(settings.caller_id),
                                                         std::move(handler), settings.limits)) {
  std::thread(detail::run_connection_worker, state_).detach();
  std::thread delivery(detail::run_delivery, state_);
  {
    std::lock_guard lock(state_->mutex);
    state_->delivery_thread = delivery.get_id();
  }
  delivery.detach();
}

Subscription::~Subscription() {
  std::unique_lock lock(state_->mutex);
  state_->stopping = true;
  state_->stop_requested = true;
  state_->worker_wake.notify_all();
  state_->delivery_wake.notify_all();
  state_->room.notify_all();
  state_->frame_taken.notify_all();
  for (auto& link : state_->opening) link->close_soon();
  for (auto& connection : state_->connections) connection.link->close_soon();
  if (std::this_thread::get_id() != state_->delivery_thread)
    state_->callback_done.wait(lock, [this] { return !state_->in_callback; });
}

const std::string& Subscription::topic() const noexcept { return state_->topic; }
const TypeIdentity& Subscription::type() const noexcept { return state_->type; }

Status Subscription::apply_publishers(const std::vector<std::string>& uris) {
  const std::set<std::string> listed(uris.begin(), uris.end());
  {
    std::lock_guard lock(state_->mutex);
    std::erase_if(known_, [&](const std::string& uri) { return !listed.contains(uri); });
  }
  Status result;
  for (const std::string& uri : listed) {
    if (known_.contains(uri)) continue;
    if (auto added = add_publisher(uri); !added) {
      GRAPH_DIAG(error, log::components::subscriptions, kFailedToConnectToPublisher, uri, "': ",
                 added.error().chain());
      result = std::move(added);
    }
  }
  return result;
}

Status Subscription::add_publisher(const std::string& uri) {
  auto addresses = negotiate(NegotiationRequest{uri, state_->caller_id, state_->topic, state_->limits.request_topic});
  if (!addresses) return fail(std::move(addresses.error()));
  for (const auto& address : *addresses) queue_connection(*state_, address);
  std::lock_guard lock(state_->mutex);
  known_.insert(uri);
  return {};
}

std::vector<std::string> Subscription::known_publishers() const {
  std::lock_guard lock(state_->mutex);
  return {known_.begin(), known_.end()};
}

std::vector<Header> Subscription::connection_headers() const {
  std::lock_guard lock(state_->mutex);
  std::vector<Header> headers;
  for (const auto& connection : state_->connections) headers.push_back(connection.header);
  return headers;
}

}  // namespace graph::tcpros

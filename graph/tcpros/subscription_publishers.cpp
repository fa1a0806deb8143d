#include "graph/tcpros/subscription_publishers.hpp"

#include <boost/asio/steady_timer.hpp>

#include "graph/log/components.hpp"
#include "graph/log/diagnostics.hpp"
#include "graph/util/outcome_join.hpp"

namespace graph::tcpros {

namespace {
using tcp = boost::asio::ip::tcp;
}

// One list while its negotiations run: the join of its new URIs' negotiations (the URIs
// numbered in ascending order), so that its result is the failure of the last one in
// that order that failed. Lists may name thousands of publishers: the join keeps
// nothing per URI.
struct SubscriptionPublishers::ListInProgress {
  explicit ListInProgress(Applied done) : join(std::move(done)) {}
  util::OutcomeJoin join;
  // The time limit on the answer, when there is one.
  std::unique_ptr<boost::asio::steady_timer> answer_timer;
};

// One negotiation with one URI, and the lists waiting for its outcome (each with the
// URI's place in that list). The waiters are guarded by the owner's mutex_.
struct SubscriptionPublishers::Negotiation {
  std::string uri;
  bool started = false;  // guarded by the owner's mutex_
  std::vector<std::pair<std::shared_ptr<ListInProgress>, std::size_t>> waiters;
};

SubscriptionPublishers::SubscriptionPublishers(boost::asio::io_context& io, Settings settings, RequestTopicCall call,
                                               std::shared_ptr<SubscriptionConnections> connections)
    : io_(io), settings_(std::move(settings)), call_(std::move(call)), connections_(std::move(connections)) {}

void SubscriptionPublishers::apply(std::vector<std::string> uris, Applied done,
                                   std::optional<std::chrono::milliseconds> answer_within) {
  auto list = std::make_shared<ListInProgress>(std::move(done));
  if (answer_within) {
    // Armed before the list is shared with any negotiation, and never cancelled: it
    // only answers a list that has no answer yet.
    list->answer_timer = std::make_unique<boost::asio::steady_timer>(io_, *answer_within);
    list->answer_timer->async_wait([weak = std::weak_ptr<ListInProgress>(list)](const boost::system::error_code& ec) {
      auto list = weak.lock();
      if (ec || !list) return;
      list->join.answer_success();
    });
  }
  std::vector<std::shared_ptr<Negotiation>> started;
  bool started_none = true;
  {
    // The bookkeeping of one list is one step under the lock, so lists are applied in
    // the order of these calls.
    std::lock_guard lock(mutex_);
    if (!released_) {
      std::set<std::string> listed(std::make_move_iterator(uris.begin()), std::make_move_iterator(uris.end()));
      std::vector<std::string>().swap(uris);
      std::erase_if(known_, [&](const std::string& uri) { return !listed.contains(uri); });
      std::size_t index = 0;
      for (const std::string& uri : listed) {
        if (known_.contains(uri)) continue;
        auto running = negotiating_.find(uri);
        // Its connection still stands (a list left it out, and this one names it
        // again): asking again would only open a second connection to it, and every
        // message would arrive twice.
        if (running == negotiating_.end() && connections_->has_connection_to(uri)) {
          known_.insert(uri);
          continue;
        }
        if (running == negotiating_.end()) {
          auto negotiation = std::make_shared<Negotiation>();
          negotiation->uri = uri;
          running = negotiating_.emplace(negotiation->uri, negotiation).first;
          started.push_back(negotiation);
        }
        running->second->waiters.emplace_back(list, index++);
      }
      // Under the lock that every negotiation's end takes too, so it comes before any.
      list->join.expect(index);
      started_none = index == 0;
      listed_ = std::move(listed);
    }
    // In ascending byte order, as the list's URIs are, behind those of earlier lists.
    for (auto& negotiation : started) queued_.push_back(std::move(negotiation));
  }
  if (started_none) return list->join.answer();
  start_queued();
}

void SubscriptionPublishers::start_queued() {
  std::vector<std::shared_ptr<Negotiation>> starting;
  std::vector<std::shared_ptr<Negotiation>> dropped;
  {
    std::lock_guard lock(mutex_);
    while (!queued_.empty() && running_ < kMaxNegotiations) {
      auto next = std::move(queued_.front());
      queued_.pop_front();
      // A later list has left it out while it waited: nobody wants it asked any more.
      if (released_ || !listed_.contains(next->uri)) {
        dropped.push_back(std::move(next));
        continue;
      }
      next->started = true;
      ++running_;
      starting.push_back(std::move(next));
    }
  }
  for (const auto& negotiation : dropped) settle(negotiation, {});
  for (const auto& negotiation : starting) negotiate_with(negotiation);
}

void SubscriptionPublishers::negotiate_with(const std::shared_ptr<Negotiation>& negotiation) {
  negotiate(
      io_, NegotiationRequest{negotiation->uri, settings_.caller_id, settings_.topic, settings_.request_topic_limit},
      call_, [self = shared_from_this(), negotiation](Result<std::vector<tcp::endpoint>> addresses) {
        if (!addresses) return self->finish(negotiation, forward_error(addresses));
        self->request_connections(negotiation, std::make_shared<std::vector<tcp::endpoint>>(std::move(*addresses)), 0);
      });
}

void SubscriptionPublishers::request_connections(const std::shared_ptr<Negotiation>& negotiation,
                                                 std::shared_ptr<std::vector<tcp::endpoint>> addresses,
                                                 std::size_t next) {
  // One after another, in the resolver's order; each waits only for room in the queue.
  if (next == addresses->size()) return finish(negotiation, {});
  const tcp::endpoint address = (*addresses)[next];
  connections_->request(negotiation->uri, address,
                        [self = shared_from_this(), negotiation, addresses, next](bool queued) {
                          if (!queued) return self->finish(negotiation, {});
                          self->request_connections(negotiation, addresses, next + 1);
                        });
}

void SubscriptionPublishers::finish(const std::shared_ptr<Negotiation>& negotiation, Status result) {
  if (!result)
    GRAPH_DIAG(error, log::components::kSubscriptions, kFailedToConnectToPublisher, negotiation->uri,
               "': ", result.error().chain());
  settle(negotiation, std::move(result));
  start_queued();
}

void SubscriptionPublishers::settle(const std::shared_ptr<Negotiation>& negotiation, Status result) {
  std::vector<std::pair<std::shared_ptr<ListInProgress>, std::size_t>> waiters;
  {
    std::lock_guard lock(mutex_);
    if (result && !released_ && listed_.contains(negotiation->uri)) known_.insert(negotiation->uri);
    if (negotiation->started) --running_;
    negotiating_.erase(negotiation->uri);
    waiters.swap(negotiation->waiters);
  }
  for (const auto& [list, index] : waiters) list->join.end_part(index, result);
}

std::vector<std::string> SubscriptionPublishers::known() const {
  std::lock_guard lock(mutex_);
  return {known_.begin(), known_.end()};
}

void SubscriptionPublishers::release() {
  std::vector<std::shared_ptr<ListInProgress>> in_progress;
  {
    std::lock_guard lock(mutex_);
    released_ = true;
    for (const auto& [uri, negotiation] : negotiating_)
      for (const auto& waiter : negotiation->waiters) in_progress.push_back(waiter.first);
    // Those not started yet never will be.
    for (const auto& negotiation : queued_) negotiating_.erase(negotiation->uri);
    queued_.clear();
  }
  for (const auto& list : in_progress) list->join.answer();
}

}  // namespace graph::tcpros

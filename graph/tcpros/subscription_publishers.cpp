#include "graph/tcpros/subscription_publishers.hpp"

#include <boost/asio/steady_timer.hpp>

#include "graph/log/components.hpp"
#include "graph/log/diagnostics.hpp"

namespace graph::tcpros {

namespace {
using tcp = boost::asio::ip::tcp;
}

// One list while its negotiations run: the new URIs in ascending order and the result
// of each (success until its negotiation has ended).
struct SubscriptionPublishers::ListInProgress {
  std::vector<std::string> uris;
  std::mutex mutex;
  Applied done;                 // guarded by mutex; empty once it has run
  std::vector<Status> results;  // guarded by mutex
  std::size_t remaining = 0;    // guarded by mutex
  // The time limit on the answer, when there is one.
  std::unique_ptr<boost::asio::steady_timer> answer_timer;
};

// One negotiation with one URI, and the lists waiting for its outcome (each with the
// URI's place in that list). The waiters are guarded by the owner's mutex_.
struct SubscriptionPublishers::Negotiation {
  std::string uri;
  std::vector<std::pair<std::shared_ptr<ListInProgress>, std::size_t>> waiters;
};

SubscriptionPublishers::SubscriptionPublishers(boost::asio::io_context& io, Settings settings, RequestTopicCall call,
                                               std::shared_ptr<ConnectionWorker> worker)
    : io_(io), settings_(std::move(settings)), call_(std::move(call)), worker_(std::move(worker)) {}

void SubscriptionPublishers::apply(std::vector<std::string> uris, Applied done,
                                   std::optional<std::chrono::milliseconds> answer_within) {
  auto list = std::make_shared<ListInProgress>();
  list->done = std::move(done);
  if (answer_within) {
    // Armed before the list is shared with any negotiation, and never cancelled: it
    // only answers a list that has no answer yet.
    list->answer_timer = std::make_unique<boost::asio::steady_timer>(io_, *answer_within);
    list->answer_timer->async_wait([weak = std::weak_ptr<ListInProgress>(list)](const boost::system::error_code& ec) {
      auto list = weak.lock();
      if (ec || !list) return;
      Applied done;
      {
        std::lock_guard lock(list->mutex);
        done = std::move(list->done);
        list->done = nullptr;
      }
      if (done) done({});
    });
  }
  std::vector<std::shared_ptr<Negotiation>> started;
  {
    // The bookkeeping of one list is one step under the lock, so lists are applied in
    // the order of these calls.
    std::lock_guard lock(mutex_);
    if (!released_) {
      std::set<std::string> listed(uris.begin(), uris.end());
      std::erase_if(known_, [&](const std::string& uri) { return !listed.contains(uri); });
      for (const std::string& uri : listed) {
        if (known_.contains(uri)) continue;
        // Its connection still stands (a list left it out, and this one names it
        // again): asking again would only open a second connection to it, and every
        // message would arrive twice.
        if (!negotiating_.contains(uri) && worker_->has_connection_to(uri)) {
          known_.insert(uri);
          continue;
        }
        list->uris.push_back(uri);
      }
      listed_ = std::move(listed);
    }
    list->results.resize(list->uris.size());
    list->remaining = list->uris.size();
    for (std::size_t i = 0; i < list->uris.size(); ++i) {
      auto& negotiation = negotiating_[list->uris[i]];
      if (!negotiation) {
        negotiation = std::make_shared<Negotiation>();
        negotiation->uri = list->uris[i];
        started.push_back(negotiation);
      }
      negotiation->waiters.emplace_back(list, i);
    }
  }
  if (list->uris.empty()) return answer(list);
  // In ascending byte order, as the list's URIs are.
  for (const auto& negotiation : started) negotiate_with(negotiation);
}

void SubscriptionPublishers::negotiate_with(const std::shared_ptr<Negotiation>& negotiation) {
  negotiate(io_,
            NegotiationRequest{negotiation->uri, settings_.caller_id, settings_.topic, settings_.request_topic_limit},
            call_, [self = shared_from_this(), negotiation](Result<std::vector<tcp::endpoint>> addresses) {
              if (!addresses) return self->finish(negotiation, forward_error(addresses));
              self->queue_connections(negotiation,
                                      std::make_shared<std::vector<tcp::endpoint>>(std::move(*addresses)), 0);
            });
}

void SubscriptionPublishers::queue_connections(const std::shared_ptr<Negotiation>& negotiation,
                                               std::shared_ptr<std::vector<tcp::endpoint>> addresses,
                                               std::size_t next) {
  // One after another, in the resolver's order; each waits only for room in the queue.
  if (next == addresses->size()) return finish(negotiation, {});
  const tcp::endpoint address = (*addresses)[next];
  worker_->request(negotiation->uri, address, [self = shared_from_this(), negotiation, addresses, next](bool queued) {
    if (!queued) return self->finish(negotiation, {});
    self->queue_connections(negotiation, addresses, next + 1);
  });
}

void SubscriptionPublishers::finish(const std::shared_ptr<Negotiation>& negotiation, Status result) {
  if (!result)
    GRAPH_DIAG(error, log::components::kSubscriptions, kFailedToConnectToPublisher, negotiation->uri, "': ",
               result.error().chain());
  std::vector<std::pair<std::shared_ptr<ListInProgress>, std::size_t>> waiters;
  {
    std::lock_guard lock(mutex_);
    if (result && !released_ && listed_.contains(negotiation->uri)) known_.insert(negotiation->uri);
    negotiating_.erase(negotiation->uri);
    waiters.swap(negotiation->waiters);
  }
  for (const auto& [list, index] : waiters) finish_one(list, index, result);
}

void SubscriptionPublishers::finish_one(const std::shared_ptr<ListInProgress>& list, std::size_t index,
                                        const Status& result) {
  {
    std::lock_guard lock(list->mutex);
    list->results[index] = result;
    if (--list->remaining > 0) return;
  }
  answer(list);
}

void SubscriptionPublishers::answer(const std::shared_ptr<ListInProgress>& list) {
  Status outcome;
  Applied done;
  {
    std::lock_guard lock(list->mutex);
    if (!list->done) return;
    done = std::move(list->done);
    list->done = nullptr;
    // The last URI in byte order that failed.
    for (const auto& one : list->results)
      if (!one) outcome = one;
  }
  done(std::move(outcome));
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
  }
  for (const auto& list : in_progress) answer(list);
}

}  // namespace graph::tcpros

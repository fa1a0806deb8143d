/*
 * Applies lists of publisher URIs strictly one after another, negotiating with the new URIs of a
 * list side by side. apply() queues a list, apply_next() works out which URIs are new, and each of
 * those goes through negotiate_with and queue_connections to finish_one. The last URI to finish
 * reports the list and calls apply_next() again. mutex_ guards the queue, the known URIs and the
 * two flags, while each list's results have a lock of their own.
 */
#include "graph/tcpros/publisher_lists.hpp"

#include "graph/log/components.hpp"
#include "graph/log/diagnostics.hpp"

namespace graph::tcpros {

namespace {
using tcp = boost::asio::ip::tcp;
}

// One list while its negotiations run: the new URIs in ascending order and the result
// of each.
struct PublisherLists::ListInProgress {
  std::vector<std::string> uris;
  Applied done;
  std::mutex mutex;
  std::vector<Status> results;  // guarded by mutex
  std::size_t remaining;        // guarded by mutex
};

PublisherLists::PublisherLists(boost::asio::io_context& io, Settings settings, RequestTopicCall call,
                               std::shared_ptr<ConnectionWorker> worker)
    : io_(io), settings_(std::move(settings)), call_(std::move(call)), worker_(std::move(worker)) {}

void PublisherLists::apply(std::vector<std::string> uris, Applied done) {
  {
    std::lock_guard lock(mutex_);
    waiting_.emplace_back(std::move(uris), std::move(done));
    // A running apply_next picks this list up: it clears applying_ under the same lock, and only
    // on finding the queue empty, so no list is left stranded.
    if (applying_) return;
    applying_ = true;
  }
  apply_next();
}

void PublisherLists::apply_next() {
  for (;;) {
    auto list = std::make_shared<ListInProgress>();
    {
      std::lock_guard lock(mutex_);
      if (waiting_.empty()) {
        applying_ = false;
        return;
      }
      auto [uris, done] = std::move(waiting_.front());
      waiting_.pop_front();
      list->done = std::move(done);
      if (!released_) {
        // The set drops duplicates and sorts. With a and b known, the list c, b, c leaves b known
        // and c to negotiate with.
        const std::set<std::string> listed(uris.begin(), uris.end());
        std::erase_if(known_, [&](const std::string& uri) { return !listed.contains(uri); });
        for (const std::string& uri : listed)
          if (!known_.contains(uri)) list->uris.push_back(uri);
      }
    }
    if (list->uris.empty()) {
      // Runs without mutex_ held, so the callback may call apply(); as applying_ is still set,
      // that only queues the list for this loop.
      list->done({});
      continue;
    }
    list->results.resize(list->uris.size());
    // Set to the full count before the first negotiation starts; counted up along the way, it
    // could fall to zero while URIs were still to come.
    list->remaining = list->uris.size();
    for (std::size_t i = 0; i < list->uris.size(); ++i) negotiate_with(list, i);
    return;
  }
}

void PublisherLists::negotiate_with(const std::shared_ptr<ListInProgress>& list, std::size_t index) {
  negotiate(io_,
            NegotiationRequest{list->uris[index], settings_.caller_id, settings_.topic, settings_.request_topic_limit},
            call_, [self = shared_from_this(), list, index](Result<std::vector<tcp::endpoint>> addresses) {
              if (!addresses) return self->finish_one(list, index, fail(std::move(addresses.error())));
              self->queue_connections(list, index,
                                      std::make_shared<std::vector<tcp::endpoint>>(std::move(*addresses)), 0);
            });
}

void PublisherLists::queue_connections(const std::shared_ptr<ListInProgress>& list, std::size_t index,
                                       std::shared_ptr<std::vector<tcp::endpoint>> addresses, std::size_t next) {
  // One after another, in the resolver's order; each waits only for room in the queue.
  if (next == addresses->size()) {
    {
      std::lock_guard lock(mutex_);
      // A URI becomes known only once all its addresses are queued, so one that failed earlier is
      // tried again when a later list names it.
      if (!released_) known_.insert(list->uris[index]);
    }
    return finish_one(list, index, {});
  }
  const tcp::endpoint address = (*addresses)[next];
  worker_->request(address, [self = shared_from_this(), list, index, addresses, next](bool queued) {
    // Ends this URI without an error but also without making it known; its remaining addresses are
    // not requested.
    if (!queued) return self->finish_one(list, index, {});
    self->queue_connections(list, index, addresses, next + 1);
  });
}

void PublisherLists::finish_one(const std::shared_ptr<ListInProgress>& list, std::size_t index, Status result) {
  if (!result)
    GRAPH_DIAG(error, log::components::subscriptions, kFailedToConnectToPublisher, list->uris[index], "': ",
               result.error().chain());
  Status outcome;
  {
    std::lock_guard lock(list->mutex);
    list->results[index] = std::move(result);
    // Only the call that brings the count to zero goes on to report. If the first and third of
    // three URIs failed, the third's error is the outcome.
    if (--list->remaining > 0) return;
    // The last URI in byte order that failed.
    for (auto& one : list->results)
      if (!one) outcome = std::move(one);
  }
  list->done(std::move(outcome));
  apply_next();
}

std::vector<std::string> PublisherLists::known() const {
  std::lock_guard lock(mutex_);
  return {known_.begin(), known_.end()};
}

void PublisherLists::release() {
  std::deque<std::pair<std::vector<std::string>, Applied>> waiting;
  {
    std::lock_guard lock(mutex_);
    released_ = true;
    // Swapped out so that the callbacks run without the lock. A list already being negotiated is
    // not in this queue and still ends through finish_one.
    waiting.swap(waiting_);
  }
  for (auto& [uris, done] : waiting) done({});
}

}  // namespace graph::tcpros

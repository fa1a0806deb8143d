#pragma once
// The bookkeeping of a subscription's publishers: its known publishers and the
// publisher lists it is given, applied one at a time in the order they come. Applying
// a list forgets the known publishers that it leaves out (their connections stay
// open) and negotiates with every URI that is not known yet, side by side, each within
// its own time limit; a URI that negotiates becomes known once its connection requests
// are queued, unless a later list has left it out meanwhile. A URI whose negotiation an
// earlier list already started is not asked again: the later list waits for that
// negotiation's outcome. At most kMaxNegotiations run at once; the others wait in the
// order their lists named them, and one that a later list has left out meanwhile is
// dropped unasked. A URI that a list names again while the subscription still
// has a connection to it (open, being opened or waiting) is known again at once, with
// no negotiation and no second connection. So a publisher that never answers holds up
// only the results of the lists that name it and one of the running places, never the
// negotiations of later lists while places are free.
// When all of a list's URIs are done its result is success or the failure of the last
// URI, in byte order, that failed; each failed negotiation is also reported, once, as
// the diagnostic "Failed to connect to publisher '<uri>': <chain>".
//
// Lifetime: the subscription makes it and releases it; the handlers of its
// negotiations hold it as long as they run. Any thread may call it: it takes only its
// own short lock and never waits on the network.

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "graph/error/error.hpp"
#include "graph/tcpros/subscription_connections.hpp"
#include "graph/tcpros/subscription_negotiation.hpp"

namespace graph::tcpros {

// The diagnostic of one failed negotiation: followed by the URI, "': " and the chain.
inline constexpr std::string_view kFailedToConnectToPublisher = "Failed to connect to publisher '";

class SubscriptionPublishers : public std::enable_shared_from_this<SubscriptionPublishers> {
 public:
  // The result of one list; runs once, on any thread (inline when there was nothing
  // to negotiate).
  using Applied = std::function<void(Status)>;

  struct Settings {
    std::string caller_id;  // ours
    std::string topic;      // resolved
    std::chrono::milliseconds request_topic_limit;
  };

  SubscriptionPublishers(boost::asio::io_context& io, Settings settings, RequestTopicCall call,
                         std::shared_ptr<SubscriptionConnections> connections);
  SubscriptionPublishers(const SubscriptionPublishers&) = delete;
  SubscriptionPublishers& operator=(const SubscriptionPublishers&) = delete;

  // Queues a list; `done` gets its result once it has been applied. With
  // `answer_within`, `done` gets success once that time is up, if the list's
  // negotiations have not all ended by then (their failures are still reported by
  // their diagnostics).
  void apply(std::vector<std::string> uris, Applied done,
             std::optional<std::chrono::milliseconds> answer_within = std::nullopt);

  // The known publishers, in ascending byte order.
  std::vector<std::string> known() const;

  // Negotiations in progress finish without queuing connections any more. Every list
  // still in progress gets its result at once, from the negotiations that have ended
  // (those still running count as no failure), so a failure already met is not lost
  // with the subscription.
  void release();

 private:
  struct ListInProgress;
  struct Negotiation;

  // Starts queued negotiations, in the order they were queued, while fewer than
  // kMaxNegotiations run; those whose URI the last list left out are dropped.
  void start_queued();
  void negotiate_with(const std::shared_ptr<Negotiation>& negotiation);
  void request_connections(const std::shared_ptr<Negotiation>& negotiation,
                           std::shared_ptr<std::vector<boost::asio::ip::tcp::endpoint>> addresses, std::size_t next);
  // Ends a negotiation: its failure is reported, the URI becomes known when it
  // succeeded and is still listed, every list waiting for it hears its result (settle),
  // and the next queued one starts.
  void finish(const std::shared_ptr<Negotiation>& negotiation, Status result);
  void settle(const std::shared_ptr<Negotiation>& negotiation, Status result);

  boost::asio::io_context& io_;
  const Settings settings_;
  const RequestTopicCall call_;
  const std::shared_ptr<SubscriptionConnections> connections_;

  mutable std::mutex mutex_;
  // Guarded by mutex_.
  std::set<std::string> known_;
  // The URIs of the last list applied: a negotiation that ends after a later list has
  // left its URI out does not make it known.
  std::set<std::string> listed_;
  // Running or queued; keyed by a view of the negotiation's own URI.
  std::map<std::string_view, std::shared_ptr<Negotiation>> negotiating_;
  std::deque<std::shared_ptr<Negotiation>> queued_;
  std::size_t running_ = 0;
  bool released_ = false;
};

}  // namespace graph::tcpros

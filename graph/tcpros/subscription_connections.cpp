/*
 * Schedules a subscription's connection requests and keeps the list of its connections. A request
 * may start in waiting_for_room_, moves to waiting_ and becomes an entry of connections_ when its
 * connect starts; opened() then fills in the header or removes the entry, and ended() removes it
 * later. Each finished handshake pulls in the next request. The mutex guards these moves, while
 * callbacks and calls into connections are made after it is unlocked, so that they may call back
 * in.
 */
#include "graph/tcpros/subscription_connections.hpp"

#include <algorithm>

#include "graph/log/components.hpp"
#include "graph/log/diagnostics.hpp"
#include "graph/tcpros/handshake_failure.hpp"

namespace graph::tcpros {

namespace {
using tcp = boost::asio::ip::tcp;
}

SubscriptionConnections::SubscriptionConnections(boost::asio::io_context& io, SubscriptionIdentity us,
                                                 SubscriptionLimits limits, std::shared_ptr<FrameHandOff> hand_off,
                                                 std::shared_ptr<SubscriptionReadSet> read_set)
    : io_(io), us_(std::move(us)), limits_(limits), hand_off_(std::move(hand_off)), read_set_(std::move(read_set)) {}

// The request is refused after a release, parked without an answer when waiting_ is full, or
// queued and answered at once.
void SubscriptionConnections::request(std::string publisher, const tcp::endpoint& address, Queued queued) {
  {
    std::unique_lock lock(mutex_);
    if (released_) {
      lock.unlock();
      queued(false);
      return;
    }
    if (waiting_.size() >= kMaxWaitingConnections) {
      waiting_for_room_.emplace_back(Request{std::move(publisher), address}, std::move(queued));
      return;
    }
    waiting_.push_back(Request{std::move(publisher), address});
  }
  carry_out_waiting();
  queued(true);
}

// Picks what to start under the lock and acts on it afterwards. With A and B in waiting_ and C
// waiting for room, starting A moves C behind B and answers C with true, so the order of arrival
// is kept.
void SubscriptionConnections::carry_out_waiting() {
  std::vector<std::pair<std::shared_ptr<SubscriptionConnection>, tcp::endpoint>> starting;
  std::vector<Queued> made_room;
  {
    std::lock_guard lock(mutex_);
    while (!released_ && opening_ < kMaxOpeningConnections && !waiting_.empty()) {
      Request next = std::move(waiting_.front());
      waiting_.pop_front();
      if (!waiting_for_room_.empty()) {
        waiting_.push_back(std::move(waiting_for_room_.front().first));
        made_room.push_back(std::move(waiting_for_room_.front().second));
        waiting_for_room_.pop_front();
      }
      auto connection = std::make_shared<SubscriptionConnection>(io_, us_, limits_, hand_off_, read_set_);
      // Listed before it opens, so that release() can close it and has_connection_to() counts it.
      // The empty header keeps it out of connection_headers().
      connections_.push_back(Entry{std::move(next.publisher), connection, std::nullopt});
      ++opening_;
      starting.emplace_back(std::move(connection), next.address);
    }
  }
  // A release() may come between the unlock and this call. Its close is then posted to the strand
  // first, and open() fails at once.
  for (auto& [connection, address] : starting)
    connection->open(address, [self = shared_from_this(), connection](Result<Header> header) {
      self->opened(connection, std::move(header));
    });
  for (auto& queued : made_room) queued(true);
}

void SubscriptionConnections::opened(const std::shared_ptr<SubscriptionConnection>& connection, Result<Header> header) {
  bool released;
  {
    std::lock_guard lock(mutex_);
    --opening_;
    released = released_;
    auto entry = std::find_if(connections_.begin(), connections_.end(),
                              [&](const Entry& one) { return one.connection == connection; });
    // After a release the list is already empty and nothing is found. A failed handshake removes
    // the entry, so its publisher no longer counts as connected.
    if (entry != connections_.end()) {
      if (!released && header) entry->header = *header;
      else connections_.erase(entry);
    }
  }
  // A failure that the release caused is no failure of the publisher.
  if (released) return;
  if (!header) {
    GRAPH_DIAG(error, log::components::kSubscriber, handshake_failure_text(us_.topic, header.error()));
  } else {
    // The connection stores this callback, so a strong pointer to its owner would form a cycle.
    // The raw pointer is only compared, never dereferenced.
    connection->start_reading([weak = weak_from_this(), raw = connection.get()] {
      if (auto self = weak.lock()) self->ended(raw);
    });
  }
  carry_out_waiting();
}

void SubscriptionConnections::ended(const SubscriptionConnection* connection) {
  std::lock_guard lock(mutex_);
  std::erase_if(connections_, [&](const Entry& entry) { return entry.connection.get() == connection; });
}

// One lock covers all three places, so a request moving from one to the next can't be missed.
bool SubscriptionConnections::has_connection_to(std::string_view publisher) const {
  std::lock_guard lock(mutex_);
  auto is_theirs = [&](const auto& one) { return one.publisher == publisher; };
  return std::any_of(connections_.begin(), connections_.end(), is_theirs) ||
         std::any_of(waiting_.begin(), waiting_.end(), is_theirs) ||
         std::any_of(waiting_for_room_.begin(), waiting_for_room_.end(),
                     [&](const auto& one) { return is_theirs(one.first); });
}

std::vector<Header> SubscriptionConnections::connection_headers() const {
  std::lock_guard lock(mutex_);
  std::vector<Header> headers;
  for (const auto& entry : connections_)
    if (entry.header) headers.push_back(*entry.header);
  return headers;
}

// Requests in waiting_ are dropped without a call, since `queued` with true belongs to them
// already; only those without a place get false. opening_ isn't reset, because opened() still
// counts down for each handshake that the close ends. A second call finds nothing left to do.
void SubscriptionConnections::release() {
  std::deque<std::pair<Request, Queued>> waiting;
  std::vector<std::shared_ptr<SubscriptionConnection>> connections;
  {
    std::lock_guard lock(mutex_);
    released_ = true;
    waiting_.clear();
    waiting.swap(waiting_for_room_);
    for (auto& entry : connections_) connections.push_back(entry.connection);
    connections_.clear();
  }
  for (auto& connection : connections) connection->close();
  for (auto& [request, queued] : waiting) queued(false);
}

}  // namespace graph::tcpros

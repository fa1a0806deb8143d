/*
 * Keeps a subscription's connections to publishers, opening a bounded number at once. request()
 * queues an address, carry_out_waiting() turns queued requests into links while opening slots are
 * free, and opened() gives a slot back and calls carry_out_waiting() again, so one finished
 * handshake starts the next. mutex_ guards the queues, the links and the opening count; callbacks
 * run after it is unlocked, since they may come back into the worker. A shared_ptr must own the
 * worker before the first request, because the handlers take shared_from_this().
 */
#include "graph/tcpros/subscription_connection_worker.hpp"

#include <algorithm>

#include "graph/log/components.hpp"
#include "graph/log/diagnostics.hpp"
#include "graph/tcpros/handshake_failure.hpp"

namespace graph::tcpros {

namespace {
using tcp = boost::asio::ip::tcp;
}

ConnectionWorker::ConnectionWorker(boost::asio::io_context& io, SubscriptionIdentity us, SubscriptionLimits limits,
                                   std::shared_ptr<FrameHandOff> hand_off)
    : io_(io), us_(std::move(us)), limits_(limits), hand_off_(std::move(hand_off)) {}

void ConnectionWorker::request(std::string publisher, const tcp::endpoint& address, Queued queued) {
  {
    std::unique_lock lock(mutex_);
    if (released_) {
      lock.unlock();
      queued(false);
      return;
    }
    // With the limits of 8 and 8, 20 requests at once give 8 being opened, 8 in waiting_ and 4
    // here, whose queued has not run yet.
    if (waiting_.size() >= kMaxWaitingConnections) {
      waiting_for_room_.emplace_back(Request{std::move(publisher), address}, std::move(queued));
      return;
    }
    waiting_.push_back(Request{std::move(publisher), address});
  }
  carry_out_waiting();
  queued(true);
}

void ConnectionWorker::carry_out_waiting() {
  std::vector<std::pair<std::shared_ptr<SubscriptionLink>, tcp::endpoint>> starting;
  std::vector<Queued> made_room;
  {
    std::lock_guard lock(mutex_);
    while (!released_ && opening_ < kMaxOpeningConnections && !waiting_.empty()) {
      Request next = std::move(waiting_.front());
      waiting_.pop_front();
      // The freed place is refilled under the same lock, so waiting_for_room_ holds requests only
      // while waiting_ is full, and a newer request cannot overtake them.
      if (!waiting_for_room_.empty()) {
        waiting_.push_back(std::move(waiting_for_room_.front().first));
        made_room.push_back(std::move(waiting_for_room_.front().second));
        waiting_for_room_.pop_front();
      }
      auto connection = std::make_shared<SubscriptionLink>(io_, us_, limits_, hand_off_);
      links_.push_back(Link{std::move(next.publisher), connection, std::nullopt});
      ++opening_;
      starting.emplace_back(std::move(connection), next.address);
    }
  }
  // A release() that slips in before this loop has already posted close() to the connection, so
  // open() finds it closed and reports a failure to opened(), which still returns the slot.
  for (auto& [connection, address] : starting)
    connection->open(address, [self = shared_from_this(), connection](Result<Header> header) {
      self->opened(connection, std::move(header));
    });
  for (auto& queued : made_room) queued(true);
}

void ConnectionWorker::opened(const std::shared_ptr<SubscriptionLink>& connection, Result<Header> header) {
  bool released;
  {
    std::lock_guard lock(mutex_);
    --opening_;
    released = released_;
    auto link =
        std::find_if(links_.begin(), links_.end(), [&](const Link& one) { return one.connection == connection; });
    if (link != links_.end()) {
      if (!released && header) link->header = *header;
      else links_.erase(link);
    }
  }
  // A failure that the release caused is no failure of the publisher.
  if (released) return;
  if (!header) {
    GRAPH_DIAG(error, log::components::kSubscriber, handshake_failure_text(us_.topic, header.error()));
  } else {
    // The connection stores this handler and links_ holds the connection, so a strong reference to
    // the worker would be a cycle. The raw pointer only identifies the link to erase.
    connection->start_reading([weak = weak_from_this(), raw = connection.get()] {
      if (auto self = weak.lock()) self->ended(raw);
    });
  }
  carry_out_waiting();
}

void ConnectionWorker::ended(const SubscriptionLink* connection) {
  std::lock_guard lock(mutex_);
  std::erase_if(links_, [&](const Link& link) { return link.connection.get() == connection; });
}

bool ConnectionWorker::has_connection_to(std::string_view publisher) const {
  std::lock_guard lock(mutex_);
  auto is_theirs = [&](const auto& one) { return one.publisher == publisher; };
  return std::any_of(links_.begin(), links_.end(), is_theirs) ||
         std::any_of(waiting_.begin(), waiting_.end(), is_theirs) ||
         std::any_of(waiting_for_room_.begin(), waiting_for_room_.end(),
                     [&](const auto& one) { return is_theirs(one.first); });
}

std::vector<Header> ConnectionWorker::connection_headers() const {
  std::lock_guard lock(mutex_);
  std::vector<Header> headers;
  for (const auto& link : links_)
    if (link.header) headers.push_back(*link.header);
  return headers;
}

void ConnectionWorker::release() {
  std::deque<std::pair<Request, Queued>> waiting;
  std::vector<std::shared_ptr<SubscriptionLink>> connections;
  {
    std::lock_guard lock(mutex_);
    released_ = true;
    // These are told queued(true) on entering waiting_, so they go without a call; only requests
    // without a place are still owed an answer.
    waiting_.clear();
    waiting.swap(waiting_for_room_);
    for (auto& link : links_) connections.push_back(link.connection);
    links_.clear();
  }
  for (auto& connection : connections) connection->close();
  for (auto& [request, queued] : waiting) queued(false);
}

}  // namespace graph::tcpros

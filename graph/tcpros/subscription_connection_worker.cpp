#include "graph/tcpros/subscription_connection_worker.hpp"

#include <algorithm>

#include "graph/log/components.hpp"
#include "graph/log/diagnostics.hpp"
#include "graph/tcpros/publication_handshake.hpp"

namespace graph::tcpros {

namespace {
using tcp = boost::asio::ip::tcp;
}

ConnectionWorker::ConnectionWorker(boost::asio::io_context& io, SubscriptionIdentity us, SubscriptionLimits limits,
                                   std::shared_ptr<FrameHandOff> hand_off)
    : io_(io), us_(std::move(us)), limits_(limits), hand_off_(std::move(hand_off)) {}

void ConnectionWorker::request(const tcp::endpoint& address, Queued queued) {
  {
    std::unique_lock lock(mutex_);
    if (released_) {
      lock.unlock();
      queued(false);
      return;
    }
    if (requests_.size() >= kMaxWaitingConnections) {
      waiting_for_room_.emplace_back(address, std::move(queued));
      return;
    }
    requests_.push_back(address);
  }
  carry_out_next();
  queued(true);
}

void ConnectionWorker::carry_out_next() {
  std::shared_ptr<SubscriptionLink> connection;
  tcp::endpoint address;
  Queued made_room;
  {
    std::lock_guard lock(mutex_);
    if (busy_ || released_ || requests_.empty()) return;
    address = requests_.front();
    requests_.pop_front();
    if (!waiting_for_room_.empty()) {
      requests_.push_back(waiting_for_room_.front().first);
      made_room = std::move(waiting_for_room_.front().second);
      waiting_for_room_.pop_front();
    }
    busy_ = true;
    connection = std::make_shared<SubscriptionLink>(io_, us_, limits_, hand_off_);
    opening_ = connection;
  }
  hand_off_->begin_request();
  connection->open(address, [self = shared_from_this(), connection](Result<Header> header) {
    self->opened(connection, std::move(header));
  });
  if (made_room) made_room(true);
}

void ConnectionWorker::opened(const std::shared_ptr<SubscriptionLink>& connection, Result<Header> header) {
  bool released;
  {
    std::lock_guard lock(mutex_);
    opening_.reset();
    busy_ = false;
    released = released_;
    if (!released && header) open_.push_back(Open{connection, *header});
  }
  // A failure that the release caused is no failure of the publisher.
  if (released) return;
  if (!header) {
    GRAPH_DIAG(error, log::components::kSubscriber, handshake_failure_text(us_.topic, header.error()));
  } else {
    connection->start_reading([weak = weak_from_this(), raw = connection.get()] {
      if (auto self = weak.lock()) self->ended(raw);
    });
  }
  hand_off_->end_request();
  carry_out_next();
}

void ConnectionWorker::ended(const SubscriptionLink* connection) {
  std::lock_guard lock(mutex_);
  std::erase_if(open_, [&](const Open& open) { return open.connection.get() == connection; });
}

std::vector<Header> ConnectionWorker::connection_headers() const {
  std::lock_guard lock(mutex_);
  std::vector<Header> headers;
  for (const auto& open : open_) headers.push_back(open.header);
  return headers;
}

void ConnectionWorker::release() {
  std::deque<std::pair<tcp::endpoint, Queued>> waiting;
  std::vector<std::shared_ptr<SubscriptionLink>> connections;
  {
    std::lock_guard lock(mutex_);
    released_ = true;
    requests_.clear();
    waiting.swap(waiting_for_room_);
    if (opening_) connections.push_back(opening_);
    for (auto& open : open_) connections.push_back(open.connection);
    open_.clear();
  }
  for (auto& connection : connections) connection->close();
  for (auto& [address, queued] : waiting) queued(false);
}

}  // namespace graph::tcpros

#include "graph/tcpros/subscription_read_set.hpp"

#include <boost/asio/post.hpp>

#include "graph/log/components.hpp"
#include "graph/log/diagnostics.hpp"
#include "graph/tcpros/subscription_connection.hpp"

namespace graph::tcpros {

namespace {
using Clock = std::chrono::steady_clock;
namespace components = log::components;

void run_all(std::vector<std::function<void()>>& ended) {
  for (auto& one : ended)
    if (one) one();
  ended.clear();
}
}  // namespace

std::shared_ptr<SubscriptionReadSet> SubscriptionReadSet::create(boost::asio::io_context& io, std::string topic,
                                                                 std::shared_ptr<FrameHandOff> hand_off) {
  if (!os::has_socket_watch()) return nullptr;
  auto watch = os::SocketWatch::create(io);
  if (!watch) return nullptr;
  auto set = std::make_shared<SubscriptionReadSet>(io, std::move(*watch), std::move(topic), std::move(hand_off));
  set->watch_next();
  return set;
}

SubscriptionReadSet::SubscriptionReadSet(boost::asio::io_context& io, std::unique_ptr<os::SocketWatch> watch,
                                         std::string topic, std::shared_ptr<FrameHandOff> hand_off)
    : io_(io), watch_(std::move(watch)), topic_(std::move(topic)), hand_off_(std::move(hand_off)) {}

SubscriptionReadSet::~SubscriptionReadSet() {
  for (auto& [id, connection] : connections_)
    if (!connection->dead) os::close_socket(connection->socket);
}

Result<SubscriptionReadSet::ConnectionId> SubscriptionReadSet::add(os::NativeSocket socket, std::string publisher,
                                                                   std::uint32_t max_payload,
                                                                   std::function<void()> ended) {
  std::lock_guard lock(mutex_);
  if (closed_) {
    os::close_socket(socket);
    return fail(ErrorKind::io, "the subscription is released");
  }
  const ConnectionId id = next_id_++;
  if (Status added = watch_->add(socket, id); !added) {
    os::close_socket(socket);
    return forward_error(added);
  }
  auto connection = std::make_unique<Connection>(id, socket, std::move(publisher), max_payload, std::move(ended));
  // During a callback that no timer watches, the new connection too tells the loop of
  // its frames (before_callback).
  if (loop_reads_ || (in_callback_ && !timer_armed_)) {
    watch_->arm(socket, id);
    connection->armed = true;
  }
  connections_.emplace(id, std::move(connection));
  if (waiting_) watch_->wake();
  return id;
}

void SubscriptionReadSet::close_connection(ConnectionId id) {
  std::lock_guard lock(mutex_);
  auto it = connections_.find(id);
  if (it == connections_.end() || it->second->dead) return;
  // Whoever reads it next sees its end and ends it.
  os::shut_down_socket(it->second->socket);
  if (waiting_) watch_->wake();
}

void SubscriptionReadSet::close() {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    for (auto& [id, connection] : connections_)
      if (!connection->dead) os::shut_down_socket(connection->socket);
    watch_->wake();
  }
  boost::asio::post(io_, [self = shared_from_this()] { self->watch_->cancel(); });
}

void SubscriptionReadSet::end(Connection& connection, Ended& ended) {
  if (connection.dead) return;
  watch_->remove(connection.socket);
  // The callback thread never waits on a socket while another thread ends it: the loop
  // reads only while a callback runs.
  os::close_socket(connection.socket);
  connection.dead = true;
  connection.cut.clear();
  ended.push_back(std::move(connection.ended));
}

void SubscriptionReadSet::erase_ended() {
  std::erase_if(connections_, [](const auto& one) { return one.second->dead; });
}

void SubscriptionReadSet::read(Connection& connection, Ended& ended) {
  if (connection.dead || !connection.cut.empty()) return;
  const auto space = connection.reader.prepare();
  const os::Received got = os::receive(connection.socket, std::span(static_cast<char*>(space.data()), space.size()));
  if (got.would_block) return;
  // A peer that closes or breaks the connection, or our close, ends it quietly.
  if (got.ended) return end(connection, ended);
  connection.reader.commit(got.count);
  // A burst (frames held back by a retransmission, say) is paced into the callback for
  // a short while before the queue's drop-oldest rule applies to what is left of it.
  connection.pace_until = Clock::now() + FrameHandOff::kIdleTakerWait;
  connection.offered = 0;
  for (;;) {
    auto frame = connection.reader.next();
    if (!frame) {
      GRAPH_DIAG(error, components::kSubscriber, kRefusedFrame, connection.publisher, "' on topic '", topic_,
                 "': ", frame.error().text());
      connection.refused = true;
      break;
    }
    if (!*frame) break;
    connection.cut.push_back(**frame);
  }
  offer_waiting(connection, true, ended);
}

bool SubscriptionReadSet::offer_waiting(Connection& connection, bool may_wait, Ended& ended) {
  if (!connection.cut.empty()) {
    const auto offered =
        hand_off_->offer(std::span(connection.cut).subspan(connection.offered), may_wait, FrameHandOff::no_resume());
    connection.offered += offered.taken;
    if (offered.outcome == FrameHandOff::Offered::closed) {
      GRAPH_DIAG(error, components::kSubscriber, kFailedToSendData);
      end(connection, ended);
      return true;
    }
    // The views stay valid: the connection is not read while they wait.
    if (offered.outcome == FrameHandOff::Offered::paused) return false;
    connection.cut.clear();
    connection.offered = 0;
  }
  if (connection.refused) end(connection, ended);
  return true;
}

void SubscriptionReadSet::refill() {
  Ended ended;
  {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    for (auto& [id, connection] : connections_)
      if (!connection->dead && !connection->cut.empty())
        offer_waiting(*connection, now < connection->pace_until, ended);
  }
  run_all(ended);
}

bool SubscriptionReadSet::wait_and_read() {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    erase_ended();
    // A timer still armed stays so: stopping it and starting the next would cost two
    // calls per short run, where its expiry costs the loop one wake-up at most per
    // kLoopTakesOver.
    sockets_.clear();
    socket_connections_.clear();
    for (auto& [id, connection] : connections_) {
      if (!connection->cut.empty()) continue;
      sockets_.push_back(connection->socket);
      socket_connections_.push_back(id);
    }
    waiting_ = true;
  }
  if (ready_room_ < sockets_.size()) {
    ready_room_ = sockets_.size();
    ready_ = std::make_unique<bool[]>(ready_room_);
  }
  watch_->wait(sockets_, std::span(ready_.get(), sockets_.size()));
  Ended ended;
  {
    std::lock_guard lock(mutex_);
    waiting_ = false;
    if (closed_) return false;
    for (std::size_t i = 0; i < sockets_.size(); ++i) {
      if (!ready_[i]) continue;
      auto it = connections_.find(socket_connections_[i]);
      if (it != connections_.end()) read(*it->second, ended);
    }
  }
  run_all(ended);
  return true;
}

bool SubscriptionReadSet::frames_wait() const {
  for (const auto& [id, connection] : connections_)
    if (!connection->dead && !connection->cut.empty()) return true;
  return hand_off_->counts().waiting > 0;
}

void SubscriptionReadSet::before_callback() {
  std::lock_guard lock(mutex_);
  in_callback_ = true;
  callback_started_ = Clock::now();
  if (timer_armed_ || connections_.empty()) return;
  if (frames_wait()) {
    // Callbacks back to back: one timer serves them all, and the runs that follow within
    // its time.
    watch_->start_timer(kLoopTakesOver);
    timer_armed_ = true;
    return;
  }
  // The thread waits again after this callback, and most often nothing comes
  // meanwhile: the connections themselves tell the loop when something does, which
  // costs far less than arming and stopping a timer for every callback.
  for (auto& [id, connection] : connections_) {
    if (connection->dead || connection->armed) continue;
    watch_->arm(connection->socket, id);
    connection->armed = true;
  }
}

void SubscriptionReadSet::after_callback() {
  std::lock_guard lock(mutex_);
  in_callback_ = false;
  loop_reads_ = false;
  for (auto& [id, connection] : connections_) {
    if (connection->dead || !connection->armed) continue;
    watch_->disarm(connection->socket, id);
    connection->armed = false;
  }
}

void SubscriptionReadSet::watch_next() {
  watch_->async_next([self = shared_from_this()](std::span<const std::uint64_t> keys) { self->on_ready(keys); });
}

void SubscriptionReadSet::on_ready(std::span<const std::uint64_t> keys) {
  Ended ended;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    for (const std::uint64_t key : keys) {
      if (key == os::SocketWatch::kTimerKey) {
        on_timer(ended);
        continue;
      }
      auto it = connections_.find(key);
      if (it == connections_.end() || it->second->dead) continue;
      it->second->armed = false;
      if (loop_reads_) loop_read(*it->second, ended);
      else if (in_callback_) on_frames_in_callback(ended);
    }
  }
  run_all(ended);
  watch_next();
}

void SubscriptionReadSet::on_timer(Ended& ended) {
  watch_->clear_timer();
  timer_armed_ = false;
  if (!in_callback_ || loop_reads_) return;
  // Set for an earlier callback, the timer finds that this one has not run for long yet.
  take_over_when_due(ended);
}

void SubscriptionReadSet::on_frames_in_callback(Ended& ended) {
  if (timer_armed_) return;  // it takes over when due
  take_over_when_due(ended);
}

void SubscriptionReadSet::take_over_when_due(Ended& ended) {
  const auto ran = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - callback_started_);
  if (ran < kLoopTakesOver) {
    watch_->start_timer(kLoopTakesOver - ran);
    timer_armed_ = true;
    return;
  }
  loop_reads_ = true;
  for (auto& [id, connection] : connections_)
    if (!connection->dead) loop_read(*connection, ended);
}

void SubscriptionReadSet::loop_read(Connection& connection, Ended& ended) {
  if (!connection.cut.empty()) {
    if (Clock::now() < connection.pace_until) return schedule_pacing(connection);
    offer_waiting(connection, false, ended);
  }
  read(connection, ended);
  if (connection.dead) return;
  if (!connection.cut.empty()) return schedule_pacing(connection);
  watch_->arm(connection.socket, connection.id);
  connection.armed = true;
}

void SubscriptionReadSet::schedule_pacing(Connection& connection) {
  if (connection.pace_scheduled) return;
  if (!connection.pace_timer) connection.pace_timer = std::make_unique<boost::asio::steady_timer>(io_);
  connection.pace_scheduled = true;
  connection.pace_timer->expires_at(connection.pace_until);
  connection.pace_timer->async_wait(
      [self = shared_from_this(), id = connection.id](const boost::system::error_code& ec) {
        if (!ec) self->on_paced(id);
      });
}

void SubscriptionReadSet::on_paced(ConnectionId id) {
  Ended ended;
  {
    std::lock_guard lock(mutex_);
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    it->second->pace_scheduled = false;
    if (closed_ || !loop_reads_ || it->second->dead) return;
    loop_read(*it->second, ended);
  }
  run_all(ended);
}

}  // namespace graph::tcpros

// The connection worker of a subscription (opens the queued connections one at a
// time and moves frames from the frame buffer to the callback queue) and the reader
// of each open connection.

#include <algorithm>
#include <thread>

#include "graph/error/fatal.hpp"
#include "graph/log/components.hpp"
#include "graph/log/diagnostics.hpp"
#include "graph/tcpros/socket_reader.hpp"
#include "graph/tcpros/subscription_state.hpp"

namespace graph::tcpros::detail {

namespace {

using tcp = boost::asio::ip::tcp;
namespace components = log::components;

inline constexpr std::string_view kFailedToConnectToTopic = "Failed to connect to topic '";
// Followed by the publisher's caller id, "' on topic '", the topic, "': " and the
// reader's text ("message frame of <N> bytes exceeds the limit of <cap> bytes").
inline constexpr std::string_view kRefusedFrame = "Closed the connection to publisher '";

void forget_opening(SubscriptionState& state, const std::shared_ptr<Link>& link) {
  std::erase(state.opening, link);
}
void forget_connection(SubscriptionState& state, const std::shared_ptr<Link>& link) {
  std::erase_if(state.connections, [&](const PublisherConnection& c) { return c.link == link; });
}

// Opens one connection (the lock is not held meanwhile) and, when it stands, starts
// its reader.
void open_one(const std::shared_ptr<SubscriptionState>& state, std::unique_lock<std::mutex>& lock,
              const tcp::endpoint& address) {
  auto link = std::make_shared<Link>();
  state->opening.push_back(link);
  lock.unlock();
  auto header = open_connection(*link, address, SubscriberIdentity{state->caller_id, state->topic, state->type},
                                state->limits);
  lock.lock();
  forget_opening(*state, link);
  if (state->stopping) return;  // a release closed it: not a failure of the publisher
  if (!header) {
    GRAPH_DIAG(error, components::subscriber, kFailedToConnectToTopic, state->topic, "'", "\nCaused by:",
               header.error().chain());
    return;
  }
  auto it = header->find("callerid");
  auto caller_id = std::make_shared<const std::string>(it == header->end() ? std::string() : it->second);
  state->connections.push_back(PublisherConnection{link, caller_id, std::move(*header)});
  std::thread(run_reader, state, link, std::move(caller_id)).detach();
}

}  // namespace

void run_connection_worker(std::shared_ptr<SubscriptionState> state) {
  name_this_thread("subscription worker");
  std::unique_lock lock(state->mutex);
  while (!state->stopping) {
    if (!state->frame_buffer.empty()) {
      if (hand_over_frames(*state, lock, false)) {
        lock.unlock();
        wake_delivery(*state);
        lock.lock();
      }
      continue;
    }
    if (!state->requests.empty()) {
      const tcp::endpoint address = state->requests.front();
      state->requests.pop_front();
      if (state->room_waiters > 0) state->room.notify_all();
      open_one(state, lock, address);
      continue;
    }
    state->worker_waiting = true;
    state->worker_wake.wait(lock);
    state->worker_waiting = false;
  }
  state->worker_gone = true;
  state->room.notify_all();
}

void run_reader(std::shared_ptr<SubscriptionState> state, std::shared_ptr<Link> link,
                std::shared_ptr<const std::string> publisher) {
  name_this_thread("subscription reader");
  // Reads take what the socket holds without a turn of the io_context; only a read
  // that must wait runs it (so close_soon still ends a reader that waits).
  boost::system::error_code ignored_mode;
  link->socket().non_blocking(true, ignored_mode);
  Frame item{std::string(), publisher};
  for (;;) {
    if (auto read = read_frame_into(link->io(), link->socket(), item.bytes, state->limits.max_frame_payload);
        !read) {
      // A peer that closes or breaks the connection ends it quietly; only a frame
      // that we refuse to hold is worth a report.
      if (read.error().kind() == ErrorKind::protocol)
        GRAPH_DIAG(error, components::subscriber, kRefusedFrame, *publisher, "' on topic '", state->topic, "': ",
                   read.error().text());
      break;
    }
    std::unique_lock lock(state->mutex);
    if (state->stopping) break;
    // A full buffer means the worker is busy opening a connection: this frame is lost,
    // and its buffer is read into again.
    if (!state->frame_buffer.push_unless_full(item)) continue;
    // The buffer that came back belonged to an earlier connection's frame, or to none.
    if (item.publisher != publisher) item.publisher = publisher;
    // An idle worker would do nothing but move this frame on: do its move here instead
    // of waking it. While it opens a connection, frames wait in the buffer for it.
    if (hand_over_frames(*state, lock, true)) {
      lock.unlock();
      wake_delivery(*state);
    }
  }
  boost::system::error_code ignored;
  link->socket().close(ignored);
  std::lock_guard lock(state->mutex);
  forget_connection(*state, link);
}

}  // namespace graph::tcpros::detail

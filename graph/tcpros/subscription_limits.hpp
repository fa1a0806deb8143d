#pragma once
// The limits that keep a broken or hostile publisher from holding up a subscription
// or making the node hold unbounded memory. The defaults are the node's; tests pass
// shorter ones.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace graph::tcpros {

struct SubscriptionLimits {
  // The requestTopic call: a publisher endpoint that never answers would otherwise
  // hold up its list's result, and with it every later list of the subscription.
  std::chrono::milliseconds request_topic = std::chrono::seconds(10);
  // Opening the TCP connection to a publisher.
  std::chrono::milliseconds connect = std::chrono::seconds(10);
  // From the open connection until the publisher's whole header has been read (our
  // header is written in that time too).
  std::chrono::milliseconds header = std::chrono::seconds(10);
  // The largest payload N that a publisher may announce; a larger one closes that
  // connection. Far above any real String or Clock message.
  std::uint32_t max_frame_payload = 256u << 20;
  // The publisher's header block is capped as every peer's is (kHeaderCap).
};

// Negotiations (requestTopic, then the host's look-up) in flight at once per
// subscription: a list naming thousands of publishers would otherwise open as many
// sockets at once, up to the descriptor limit, and hold the loop while it did.
inline constexpr std::size_t kMaxNegotiations = 64;

// Connection requests carried out at once, each within its own time limits: a
// publisher that hangs in its handshake holds one of them, never the others.
inline constexpr std::size_t kMaxOpeningConnections = 8;
// Connection requests that may wait beyond those; a negotiation that finds no room
// waits (asynchronously) for it.
inline constexpr std::size_t kMaxWaitingConnections = 8;

}  // namespace graph::tcpros

#pragma once
// A subscription's connections to its publishers: the connection requests, carried out side
// by side (at most kMaxOpeningConnections at once, each within its own time limits;
// beyond that at most kMaxWaitingConnections wait, in the order they came), and the
// connections that stand. It knows which publisher each connection belongs to, so that a publisher
// listed again while its connection stands is not connected to twice.
//
// Lifetime: the subscription makes it and releases it; the handlers of its
// connections hold it as long as they run. Any thread may call it; it takes only its
// own short lock, and never waits.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "graph/tcpros/header.hpp"
#include "graph/tcpros/subscription_connection.hpp"
#include "graph/tcpros/subscription_frame_hand_off.hpp"
#include "graph/tcpros/subscription_limits.hpp"

namespace graph::tcpros {

// A connection request that fails raises (level error) handshake_failure_text:
// "Failed to connect to topic '<topic>'", then "\nCaused by:" and the cause's chain.

class SubscriptionConnections : public std::enable_shared_from_this<SubscriptionConnections> {
 public:
  // Runs once: true when the request has its place (being carried out, or waiting),
  // false when the connections were released before it had.
  using Queued = std::function<void(bool queued)>;

  // `read_set` may be null (see SubscriptionConnection).
  SubscriptionConnections(boost::asio::io_context& io, SubscriptionIdentity us, SubscriptionLimits limits,
                          std::shared_ptr<FrameHandOff> hand_off,
                          std::shared_ptr<SubscriptionReadSet> read_set = nullptr);
  SubscriptionConnections(const SubscriptionConnections&) = delete;
  SubscriptionConnections& operator=(const SubscriptionConnections&) = delete;

  // Asks for a connection to `address`, one of the addresses of the publisher whose
  // XML-RPC URI is `publisher`. `queued` runs at once (on the calling thread) when
  // there is room, otherwise once a request ahead of it has been carried out (on a
  // loop thread): the request waits for room, never for another publisher's answer.
  void request(std::string publisher, const boost::asio::ip::tcp::endpoint& address, Queued queued);

  // Whether a connection to `publisher` stands, is being opened or waits to be. One that has
  // ended (read failure, closed by the peer, refused) no longer counts.
  bool has_connection_to(std::string_view publisher) const;

  // The headers of the publishers currently connected.
  std::vector<Header> connection_headers() const;

  // Drops the waiting requests (their `queued` gets false) and closes every connection,
  // through their strands. Never blocks.
  void release();

 private:
  struct Request {
    std::string publisher;
    boost::asio::ip::tcp::endpoint address;
  };
  struct Entry {
    std::string publisher;
    std::shared_ptr<SubscriptionConnection> connection;
    std::optional<Header> header;  // once open
  };

  // Starts waiting requests while fewer than kMaxOpeningConnections are being opened.
  void carry_out_waiting();
  void opened(const std::shared_ptr<SubscriptionConnection>& connection, Result<Header> header);
  void ended(const SubscriptionConnection* connection);

  boost::asio::io_context& io_;
  const SubscriptionIdentity us_;
  const SubscriptionLimits limits_;
  const std::shared_ptr<FrameHandOff> hand_off_;
  const std::shared_ptr<SubscriptionReadSet> read_set_;

  mutable std::mutex mutex_;
  // Guarded by mutex_.
  std::deque<Request> waiting_;
  std::deque<std::pair<Request, Queued>> waiting_for_room_;
  std::vector<Entry> connections_;  // being opened, or open
  std::size_t opening_ = 0;
  bool released_ = false;
};

}  // namespace graph::tcpros

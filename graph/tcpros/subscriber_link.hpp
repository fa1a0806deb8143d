#pragma once
// One subscriber connection of the log-topic publication. It has an io_context of
// its own, so that the one thread that serves it at a time can block on it with a
// time limit: the acceptor during the handshake, the sender afterwards. The link is
// handed from one to the other under the publication's lock and never shared.
// Destroying it closes the connection.

#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace graph::tcpros {

struct SubscriberLink {
  SubscriberLink() = default;
  SubscriberLink(const SubscriberLink&) = delete;
  SubscriberLink& operator=(const SubscriberLink&) = delete;

  boost::asio::io_context io{1};
  boost::asio::ip::tcp::socket socket{io};
  std::string callerid;  // the subscriber's `callerid`, once its header has been read
};

}  // namespace graph::tcpros

#pragma once
// One peer of the node XML-RPC endpoint: reads HTTP requests with a time limit and
// a body cap, has each answered by the request handler, writes the replies, and
// keeps the connection open as long as HTTP/1.1 keep-alive asks for it.

#include <memory>

#include <boost/asio/ip/tcp.hpp>

namespace graph::xmlrpc::endpoint {

class Listener;

// Starts serving an accepted socket (whose executor is a strand of the loop), when
// the listener's slots take it; otherwise closes it. The connection keeps itself
// alive through its pending operations (and a publisherUpdate reply still to come)
// and ends when the peer closes, times out or misbehaves, when it gives its slot up
// to a new peer, or when the server ends.
void serve_connection(std::shared_ptr<Listener> listener, boost::asio::ip::tcp::socket socket);

}  // namespace graph::xmlrpc::endpoint

#pragma once
// One peer of the node XML-RPC endpoint: reads HTTP requests with a time limit and
// a body cap, has each answered by the request handler, writes the replies, and
// keeps the connection open as long as HTTP/1.1 keep-alive asks for it.

#include <memory>

#include <boost/asio/ip/tcp.hpp>

namespace graph::xmlrpc::endpoint {

class Server;

// Starts serving an accepted socket. The connection keeps itself alive through its
// pending operations and ends when the peer closes, times out or misbehaves, or
// when the server has stopped. Calls server.connection_closed() when it ends.
void serve_connection(Server& server, boost::asio::ip::tcp::socket socket);

}  // namespace graph::xmlrpc::endpoint

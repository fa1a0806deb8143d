#pragma once
// The node's real transport: the TCPROS log-topic publication and subscriptions.

#include <boost/asio/io_context.hpp>

#include "graph/node/transport.hpp"

namespace graph::node {

// The process's one TCPROS transport, serving its sockets on `io` (the node's loop);
// made by the first call, lives until the process ends.
Transport& tcpros_transport(boost::asio::io_context& io);

}  // namespace graph::node

#pragma once
// The node's real transport: the TCPROS log-topic publication and subscriptions.

#include "graph/node/transport.hpp"

namespace graph::node {

// The process's one TCPROS transport; lives until the process ends.
Transport& tcpros_transport();

}  // namespace graph::node

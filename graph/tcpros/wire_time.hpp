#pragma once
// The ROS 1 `time` as it travels: uint32 seconds, then uint32 nanoseconds within the
// second. It is the node's own time type, so clock messages and record stamps need no
// conversion.

#include "graph/time/time.hpp"

namespace graph::tcpros {

using WireTime = time::Time;

}  // namespace graph::tcpros

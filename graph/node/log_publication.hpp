#pragma once
// The node's side of its log-topic publication ("/rosout"): what the log call and
// the shutdown hook need from it. The TCPROS publication implements it; tests give
// fakes.

#include <cstdint>

#include "graph/error/error.hpp"
#include "graph/msgs/log_codec.hpp"

namespace graph::node {

class LogPublication {
 public:
  virtual ~LogPublication() = default;

  // The TCP port that subscribers connect to (the requestTopic answer).
  virtual std::uint16_t port() const noexcept = 0;

  // Numbers and stamps the record when its seq and stamp are zero, and queues it for
  // every subscriber. Never waits for the network. Any thread; the node calls it under
  // the publication's lock, one call at a time.
  virtual Status publish(const msgs::LogRecord& record) = 0;

  // Stops accepting and sending and closes the subscriber connections. Called once,
  // by the shutdown hook (or by a failed registration), after which publish is never
  // called again. The master is told by the node, not here.
  virtual void release() = 0;
};

}  // namespace graph::node

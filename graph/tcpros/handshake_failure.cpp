/*
 * Wraps the cause in an outer error of the same kind that names the topic.
 */
#include "graph/tcpros/handshake_failure.hpp"

#include "graph/util/concat.hpp"

namespace graph::tcpros {

std::string handshake_failure_text(std::string_view topic, const Error& cause) {
  return Error(cause.kind(), util::concat(kFailedToConnectToTopic, topic, "'")).caused_by(cause).chain();
}

}  // namespace graph::tcpros

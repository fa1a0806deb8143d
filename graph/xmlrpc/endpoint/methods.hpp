#pragma once
// The ROS Slave API: the table of methods that the node XML-RPC endpoint serves,
// from (method name, params) to the reply array [code, statusMessage, value].
// Pure of HTTP and sockets, so that tests call it directly.

#include <functional>
#include <string>
#include <string_view>

#include "graph/error/error.hpp"
#include "graph/xmlrpc/endpoint/node_view.hpp"
#include "graph/xmlrpc/value.hpp"

namespace graph::xmlrpc::endpoint {

// Hands a stop request to the serving loop and blocks until the loop has taken it;
// fails when the loop has already ended.
using StopHandOver = std::function<Status()>;

struct MethodSettings {
  std::string host_name;   // the host name of the advertised URI
  std::string master_uri;  // answered by getMasterUri
};

class Methods {
 public:
  // Keeps references to `node` and `stop`; both must outlive this object.
  Methods(MethodSettings settings, NodeView& node, StopHandOver stop);

  // Runs one call and gives its reply array. Arguments are normalised first (a first
  // param that is an Array stands for the arguments). Thread-safe: any number of
  // workers may call at once. May throw when the node view throws; the caller turns
  // that into an internal-error reply.
  Value call(std::string_view method, const Array& params) const;

 private:
  MethodSettings settings_;
  NodeView& node_;
  StopHandOver stop_;
};

}  // namespace graph::xmlrpc::endpoint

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

// Hands a stop request to the server: it stops taking connections and closes its
// listener. Returns at once; fails when the server has already stopped.
using StopHandOver = std::function<Status()>;

// The reply array of one call, and whether it is the reply of an accepted shutdown
// (the shutdown request follows once it has been written).
struct MethodReply {
  Value value;
  bool stop_taken = false;
};
// Receives a call's reply; called exactly once per call, from any thread.
using MethodDone = std::function<void(MethodReply)>;

struct MethodSettings {
  std::string host_name;   // the host name of the advertised URI
  std::string master_uri;  // answered by getMasterUri
};

class Methods {
 public:
  // Keeps references to `node` and `stop`; both must outlive this object.
  Methods(MethodSettings settings, NodeView& node, StopHandOver stop);

  // Runs one call and hands its reply array to `done`. Arguments are normalised first
  // (a first param that is an Array stands for the arguments). Every method but
  // publisherUpdate replies inline, before this returns; publisherUpdate replies when
  // the node view has applied the list (inline or later, on the node's thread).
  // Thread-safe: any number of calls may run at once; never waits on the network.
  // May throw when the node view throws before `done` has been called; the caller
  // turns that into an internal-error reply.
  void call(std::string_view method, const Array& params, MethodDone done) const;

 private:
  // The methods that reply at once, shutdown and publisherUpdate aside.
  Value reply_now(std::string_view method, const Array& args) const;
  Value shut_down(const Array& args, bool& stop_taken) const;
  void update_publishers(const Array& args, MethodDone done) const;

  MethodSettings settings_;
  NodeView& node_;
  StopHandOver stop_;
};

}  // namespace graph::xmlrpc::endpoint

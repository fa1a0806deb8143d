#pragma once
// Turns the body of one HTTP request into the HTTP reply of the node XML-RPC
// endpoint: 200 with a methodResponse, 400 for a body that is missing or not a
// methodCall, 500 for an internal fault. No sockets here; the replies a connection
// gives without reading a call are here too, so that peers' texts sit together.

#include <functional>
#include <string>
#include <string_view>

#include "graph/xmlrpc/endpoint/methods.hpp"

namespace graph::xmlrpc::endpoint {

struct Reply {
  unsigned status = 200;
  std::string content_type;  // empty: no Content-Type header
  std::string body;
  bool stop_taken = false;  // the reply of an accepted shutdown
};

// Receives the reply of one request; called exactly once, from any thread.
using ReplyDone = std::function<void(Reply)>;

class RequestHandler {
 public:
  // Keeps a reference to `methods`, which must outlive this object.
  explicit RequestHandler(const Methods& methods) : methods_(methods) {}

  // Handles one request body and hands the reply to `done`: before this returns for
  // every method but publisherUpdate, whose reply comes once the node has applied the
  // list. `body` is read only during the call. Never throws: a fault inside a method
  // becomes the 500 reply. Never waits on the network.
  void handle(std::string_view body, ReplyDone done) const noexcept;

 private:
  const Methods& methods_;
};

// The replies without a methodResponse, as peers see them.
Reply bad_request_reply();
Reply internal_error_reply();
// 503, empty: the request was refused to keep what unfinished requests hold bounded.
Reply unavailable_reply();

}  // namespace graph::xmlrpc::endpoint

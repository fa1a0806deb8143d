#pragma once
// Turns the body of one HTTP request into the HTTP reply of the node XML-RPC
// endpoint: 200 with a methodResponse, 400 for a body that is missing or not a
// methodCall, 500 for an internal fault. No sockets here.

#include <string>
#include <string_view>

#include "graph/xmlrpc/endpoint/methods.hpp"

namespace graph::xmlrpc::endpoint {

struct Reply {
  unsigned status = 200;
  std::string content_type;  // empty: no Content-Type header
  std::string body;
};

class RequestHandler {
 public:
  // Keeps a reference to `methods`, which must outlive this object.
  explicit RequestHandler(const Methods& methods) : methods_(methods) {}

  // Handles one request body. Never throws: a fault inside a method becomes the 500
  // reply. Blocks as long as the method does (publisherUpdate asks publishers).
  Reply handle(std::string_view body) const noexcept;

 private:
  const Methods& methods_;
};

// The replies without a methodResponse, as peers see them.
Reply bad_request_reply();
Reply internal_error_reply();

}  // namespace graph::xmlrpc::endpoint

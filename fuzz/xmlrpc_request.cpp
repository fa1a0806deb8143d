// The endpoint's road for a request body: read_call, the method table and the reply,
// with a fake node behind it. Every reply is 200 with a readable ROS reply, or 400.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/check.hpp"
#include "graph/xmlrpc/endpoint/methods.hpp"
#include "graph/xmlrpc/endpoint/request_handler.hpp"
#include "graph/xmlrpc/ros_reply.hpp"
#include "tests/support/fake_node.hpp"

using namespace graph::xmlrpc;

namespace {

struct Endpoint {
  graph::test::FakeNode node;
  endpoint::Methods methods{endpoint::MethodSettings{"localhost", "http://localhost:11311/"}, node,
                            [] { return graph::Status{}; }};
  endpoint::RequestHandler handler{methods};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Endpoint endpoint;
  // The fake node records every publisher list; keep it from growing over the run.
  endpoint.node.applied.clear();

  const std::string_view body(reinterpret_cast<const char*>(data), size);
  // The fake node applies publisher lists inline, so every reply comes before
  // handle() returns, exactly once.
  int replies = 0;
  endpoint::Reply reply;
  endpoint.handler.handle(body, [&](endpoint::Reply given) {
    ++replies;
    reply = std::move(given);
  });
  FUZZ_CHECK(replies == 1);
  FUZZ_CHECK(reply.status == 200 || reply.status == 400);
  if (reply.status == 200) {
    // Our own reply must read back as a ROS reply with a code (success or not).
    const graph::Result<Response> read = read_response(reply.body);
    FUZZ_CHECK(read.has_value());
    const Array* params = std::get_if<Array>(&*read);
    FUZZ_CHECK(params != nullptr && params->size() == 1);
    const Array* triple = (*params)[0].get_if<Array>();
    FUZZ_CHECK(triple != nullptr && triple->size() == 3);
  }
  return 0;
}

/*
 * Chains the stages of a call, writing the body, posting it and reading the reply, so that each
 * outcome, early or late, reaches the same callback.
 */
#include "graph/xmlrpc/async_call.hpp"

#include <utility>

#include <boost/asio/post.hpp>

#include "graph/xmlrpc/call.hpp"
#include "graph/xmlrpc/http_client.hpp"

namespace graph::xmlrpc {

void async_call(boost::asio::io_context& io, std::string uri, std::string_view method, const Array& params,
                std::chrono::milliseconds time_limit, CallDone done) {
  auto request = call_body(method, params);
  if (!request) {
    // Posted rather than called here, so that `done` does not run on the caller's stack.
    boost::asio::post(io, [done = std::move(done), failure = std::move(request.error())]() mutable {
      done(std::unexpected(std::move(failure)));
    });
    return;
  }
  async_http_post(io, uri, std::move(*request), time_limit, [done = std::move(done)](Result<std::string> body) {
    if (!body) return done(forward_error(body));
    done(read_response(*body));
  });
}

}  // namespace graph::xmlrpc

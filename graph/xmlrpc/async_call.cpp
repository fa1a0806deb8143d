#include "graph/xmlrpc/async_call.hpp"

#include <utility>

#include "graph/xmlrpc/http_client.hpp"
#include "graph/xmlrpc/value_writer.hpp"

namespace graph::xmlrpc {

void async_call(boost::asio::io_context& io, std::string uri, std::string_view method, const Array& params,
                std::chrono::milliseconds time_limit, CallDone done) {
  async_http_post(io, uri, write_call(method, params), time_limit,
                  [done = std::move(done)](Result<std::string> body) {
                    if (!body) return done(std::unexpected(std::move(body.error())));
                    done(read_response(*body));
                  });
}

}  // namespace graph::xmlrpc

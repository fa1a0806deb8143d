#include "graph/xmlrpc/http_client.hpp"

#include <utility>

namespace graph::xmlrpc {

Result<std::string> http_post(std::string_view uri, std::string_view body) {
  return http_post(uri, body, std::nullopt);
}

Result<std::string> http_post(std::string_view uri, std::string_view body,
                              std::optional<std::chrono::milliseconds> time_limit) {
  // A context of its own per call: no thread, no lock and no socket is shared with
  // any other call.
  boost::asio::io_context context;
  std::optional<Result<std::string>> outcome;
  async_http_post(context, uri, std::string(body), time_limit,
                  [&outcome](Result<std::string> result) { outcome = std::move(result); });
  context.run();
  return std::move(*outcome);
}

}  // namespace graph::xmlrpc

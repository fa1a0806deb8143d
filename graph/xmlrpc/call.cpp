#include "graph/xmlrpc/call.hpp"

#include "graph/xmlrpc/http_client.hpp"
#include "graph/xmlrpc/ros_reply.hpp"
#include "graph/xmlrpc/value_writer.hpp"

namespace graph::xmlrpc {

Result<Response> call(std::string_view uri, std::string_view method, const Array& params) {
  auto body = http_post(uri, write_call(method, params));
  if (!body) return fail(std::move(body.error()));
  return read_response(*body);
}

Result<Response> call(std::string_view uri, std::string_view method, const Array& params,
                      std::chrono::milliseconds time_limit) {
  auto body = http_post(uri, write_call(method, params), time_limit);
  if (!body) return fail(std::move(body.error()));
  return read_response(*body);
}

Result<Value> ros_call(std::string_view uri, std::string_view method, const Array& params) {
  return check_ros_reply(call(uri, method, params));
}

Result<Value> ros_call(std::string_view uri, std::string_view method, const Array& params,
                       std::optional<std::chrono::milliseconds> time_limit) {
  if (!time_limit) return ros_call(uri, method, params);
  return check_ros_reply(call(uri, method, params, *time_limit));
}

}  // namespace graph::xmlrpc

/*
 * Builds a call from three steps, each of which can end it: writing the body, the HTTP exchange
 * and reading the reply. The plain calls differ only in the time limit they hand to the shared
 * helper, and the ROS calls pass a plain call's result through check_ros_reply.
 */
#include "graph/xmlrpc/call.hpp"

#include <optional>

#include "graph/util/concat.hpp"
#include "graph/xmlrpc/http_client.hpp"
#include "graph/xmlrpc/ros_reply.hpp"
#include "graph/xmlrpc/value_writer.hpp"

namespace graph::xmlrpc {

namespace {

Result<Response> post_call(std::string_view uri, std::string_view method, const Array& params,
                           std::optional<std::chrono::milliseconds> time_limit) {
  auto request = call_body(method, params);
  if (!request) return forward_error(request);
  auto body = http_post(uri, *request, time_limit);
  if (!body) return forward_error(body);
  return read_response(*body);
}

}  // namespace

Result<std::string> call_body(std::string_view method, const Array& params) {
  auto checked = check_writable_text(method);
  // Stops at the first text that cannot be written, so its reason is the one reported; the method
  // name is checked before the params.
  for (std::size_t i = 0; checked && i < params.size(); ++i) checked = check_writable(params[i]);
  if (!checked)
    return fail(ErrorKind::client_error, util::concat(kClientErrorPrefix, kFailedToSerialize, checked.error().text()));
  return write_call(method, params);
}

Result<Response> call(std::string_view uri, std::string_view method, const Array& params) {
  return post_call(uri, method, params, std::nullopt);
}

Result<Response> call(std::string_view uri, std::string_view method, const Array& params,
                      std::chrono::milliseconds time_limit) {
  return post_call(uri, method, params, time_limit);
}

Result<Value> ros_call(std::string_view uri, std::string_view method, const Array& params) {
  return check_ros_reply(call(uri, method, params));
}

Result<Value> ros_call(std::string_view uri, std::string_view method, const Array& params,
                       std::optional<std::chrono::milliseconds> time_limit) {
  // The limited overload of call() takes a plain duration, so an absent limit has to go through
  // the overload without one.
  if (!time_limit) return ros_call(uri, method, params);
  return check_ros_reply(call(uri, method, params, *time_limit));
}

}  // namespace graph::xmlrpc

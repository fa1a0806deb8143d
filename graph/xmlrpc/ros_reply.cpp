#include "graph/xmlrpc/ros_reply.hpp"

#include "graph/util/concat.hpp"
#include "graph/xmlrpc/value_text.hpp"

namespace graph::xmlrpc {
namespace {

std::unexpected<Error> client_error(std::string_view text) {
  return fail(ErrorKind::client_error, util::concat(kClientErrorPrefix, text));
}
std::unexpected<Error> server_error(std::string_view text) {
  return fail(ErrorKind::server_error, util::concat(kServerErrorPrefix, text));
}

}  // namespace

Result<Value> check_ros_reply(const Result<Response>& outcome) {
  // A call that failed before anything was sent already carries its call failure.
  if (!outcome && outcome.error().kind() == ErrorKind::client_error) return fail(outcome.error());
  if (!outcome) return client_error(util::concat(kCallFailed, outcome.error().text()));
  if (const Fault* fault = std::get_if<Fault>(&*outcome))
    return client_error(util::concat("Unexpected fault #", fault->code, " received from server: ", fault->string));

  // The master answers with one param holding [code, msg, value]; some servers send
  // the three as params of their own, others wrap them once more. Open every
  // one-element array layer.
  const Array* list = &std::get<Array>(*outcome);
  while (list->size() == 1 && (*list)[0].is<Array>()) list = (*list)[0].get_if<Array>();

  if (list->size() != 3 || !(*list)[0].is<std::int32_t>() || !(*list)[1].is<std::string>())
    return server_error(util::concat(kThreeParametersExpected, render(Value(*list))));

  const std::int32_t code = *(*list)[0].get_if<std::int32_t>();
  const std::string& message = *(*list)[1].get_if<std::string>();
  switch (code) {
    case 1: return (*list)[2];
    case -1: return client_error(message);
    case 0: return server_error(message);
    default: return server_error(util::concat("Bad response code \"", code, "\" returned from server"));
  }
}

Result<Value> read_ros_reply(const Result<std::string>& body) {
  if (!body) return check_ros_reply(Result<Response>(std::unexpected(body.error())));
  return check_ros_reply(read_response(*body));
}

}  // namespace graph::xmlrpc

/*
 * Each master call packs its arguments into an Array for the private ros_call, which puts the
 * caller id in front and calls the master's URI. Apart from set_param, the calls pass the reply
 * through `converted`, so a failure skips the conversion. The members are only read, so concurrent
 * calls share no changing state.
 */
#include "graph/xmlrpc/master.hpp"

#include "graph/xmlrpc/call.hpp"
#include "graph/xmlrpc/conversions.hpp"

namespace graph::xmlrpc {

namespace {
Value text(std::string_view s) { return Value(std::string(s)); }

// The reply's value converted, or the call failure as it is. (g++ 12's std::expected
// has no and_then yet.)
template <class Convert>
auto converted(Result<Value> reply, Convert convert) -> decltype(convert(*reply)) {
  // Must come before *reply is read, as a failed reply holds no value. The return type is
  // convert's own, so convert has to return a Result.
  if (!reply) return forward_error(reply);
  return convert(*reply);
}
}  // namespace

Master::Master(std::string master_uri, std::string caller_id, std::string caller_api)
    : uri_(std::move(master_uri)), caller_id_(std::move(caller_id)), caller_api_(std::move(caller_api)) {}

Result<Value> Master::ros_call(std::string_view method, Array arguments,
                               std::optional<std::chrono::milliseconds> time_limit) const {
  // The id goes first: set_param's {key, value} leaves as {caller_id_, key, value}.
  arguments.insert(arguments.begin(), text(caller_id_));
  // Qualified because the bare name would find this member, not the free function.
  return xmlrpc::ros_call(uri_, method, arguments, time_limit);
}

Status Master::set_param(std::string_view key, const Value& value) const {
  auto reply = ros_call("setParam", {text(key), value});
  if (!reply) return forward_error(reply);
  return {};
}

Result<bool> Master::get_param(std::string_view key) const {
  return converted(ros_call("getParam", {text(key)}), to_bool);
}

Result<std::vector<std::string>> Master::register_subscriber(std::string_view topic, std::string_view type) const {
  return converted(ros_call("registerSubscriber", {text(topic), text(type), text(caller_api_)}), to_texts);
}

Result<std::vector<std::string>> Master::register_publisher(std::string_view topic, std::string_view type) const {
  return converted(ros_call("registerPublisher", {text(topic), text(type), text(caller_api_)}), to_texts);
}

// A limit that runs out gives an error, not a count, so the caller can't tell from it whether the
// master removed the registration.
Result<std::int64_t> Master::unregister_subscriber(std::string_view topic,
                                                   std::optional<std::chrono::milliseconds> time_limit) const {
  return converted(ros_call("unregisterSubscriber", {text(topic), text(caller_api_)}, time_limit), to_integer);
}

Result<std::int64_t> Master::unregister_publisher(std::string_view topic,
                                                  std::optional<std::chrono::milliseconds> time_limit) const {
  return converted(ros_call("unregisterPublisher", {text(topic), text(caller_api_)}, time_limit), to_integer);
}

}  // namespace graph::xmlrpc

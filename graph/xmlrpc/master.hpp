#pragma once
// The node's client of the ROS master: the Master API calls that register and
// withdraw topics, and the Parameter Server calls that read and write parameters.
//
// Fixed when the node is initialised (after its XML-RPC endpoint listens, so that the
// caller API exists) and read-only afterwards: any thread may call at once. Each call
// is a ROS call on a connection of its own; it blocks its thread until the master has
// answered (no time-out) and holds no lock meanwhile. Failures are call failures:
// kind client_error or server_error, text "Client error: ..." or "Server error: ...".
// Names and types are passed as given; resolving them is the caller's business.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph/error/error.hpp"
#include "graph/xmlrpc/value.hpp"

namespace graph::xmlrpc {

class Master {
 public:
  // `master_uri` is used verbatim as the address of every call; `caller_id` is the
  // node's full name; `caller_api` its own XML-RPC URI.
  Master(std::string master_uri, std::string caller_id, std::string caller_api);

  const std::string& uri() const noexcept { return uri_; }
  const std::string& caller_id() const noexcept { return caller_id_; }
  const std::string& caller_api() const noexcept { return caller_api_; }

  // Stores `value` under the global name `key`; the master's answer value is ignored.
  Status set_param(std::string_view key, const Value& value) const;
  // The parameter `key` read as a boolean: a Bool, or the String "true"/"false".
  // An unset parameter is the master's code -1, a client error.
  Result<bool> get_param(std::string_view key) const;
  // Registers the node as subscriber of `topic` with `type`; gives the publishers'
  // XML-RPC URIs.
  Result<std::vector<std::string>> register_subscriber(std::string_view topic, std::string_view type) const;
  // Registers the node as publisher of `topic` with `type`; gives the subscribers'
  // XML-RPC URIs.
  Result<std::vector<std::string>> register_publisher(std::string_view topic, std::string_view type) const;
  // Withdraws a registration; gives the master's count of registrations removed.
  // With a time limit, the call fails once it runs out ("... no complete reply within
  // <ms> ms"): withdrawals at exit must not wait for a stalled master.
  Result<std::int64_t> unregister_subscriber(std::string_view topic,
                                             std::optional<std::chrono::milliseconds> time_limit = {}) const;
  Result<std::int64_t> unregister_publisher(std::string_view topic,
                                            std::optional<std::chrono::milliseconds> time_limit = {}) const;

 private:
  Result<Value> ros_call(std::string_view method, Array arguments,
                         std::optional<std::chrono::milliseconds> time_limit = {}) const;

  const std::string uri_;
  const std::string caller_id_;
  const std::string caller_api_;
};

}  // namespace graph::xmlrpc

#pragma once
// The master calls that the node core makes, as an interface: the real one goes to
// the master over XML-RPC (graph/xmlrpc/master.hpp); tests give a recording fake so
// that the order of registrations and withdrawals can be checked without a master.
//
// Every call blocks its thread until the master has answered and holds no lock of
// the node meanwhile; any thread may call at once. Failures are call failures.

#include <chrono>
#include <cstdint>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "graph/error/error.hpp"
#include "graph/xmlrpc/master.hpp"
#include "graph/xmlrpc/value.hpp"

namespace graph::node {

class MasterCalls {
 public:
  virtual ~MasterCalls() = default;
  virtual Status set_param(std::string_view key, const xmlrpc::Value& value) = 0;
  virtual Result<bool> get_param_bool(std::string_view key) = 0;
  virtual Result<std::vector<std::string>> register_subscriber(std::string_view topic, std::string_view type) = 0;
  virtual Result<std::vector<std::string>> register_publisher(std::string_view topic, std::string_view type) = 0;
  // The withdrawals take an optional time limit: at exit they must end within a bound
  // whatever the master does, and fail with the client's time-out text when it runs out.
  virtual Status unregister_subscriber(std::string_view topic, std::optional<std::chrono::milliseconds> time_limit) = 0;
  virtual Status unregister_publisher(std::string_view topic, std::optional<std::chrono::milliseconds> time_limit) = 0;
};

// The calls made through `master`, which the result owns.
std::unique_ptr<MasterCalls> master_calls(std::unique_ptr<xmlrpc::Master> master);

}  // namespace graph::node

#pragma once
// Public header of the graph library (through node.hpp).
// A parameter of the parameter server, looked up by a name of the node.

#include <optional>
#include <string>
#include <string_view>

#include "graph/error/error.hpp"

namespace graph::node {

class Param {
 public:
  explicit Param(std::string key) : key_(std::move(key)) {}

  // The translated name, for example /listener/log_names.
  const std::string& key() const noexcept { return key_; }

  // getParam, converted to a boolean: a Bool, or a String that is exactly "true" or
  // "false". Any other value, an unset parameter or an unreachable master is a
  // failure. Blocks on the master call. Needs an initialised node.
  Result<bool> get_bool() const;

 private:
  std::string key_;
};

// The parameter `name` translated by the node's rules ("~x" under the node's full
// name, remappings applied), or nullopt when the name cannot be translated or there
// is no node.
std::optional<Param> param(std::string_view name);

}  // namespace graph::node

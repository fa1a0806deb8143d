#pragma once
// The type identities (name, MD5 sum, definition text) that the node sends in
// connection headers and compares with its peers'. Constants: the node never
// computes an MD5 sum and never parses a peer's definition text.

#include <string_view>

namespace graph::msgs {

struct TypeIdentity {
  std::string_view name;        // package/Type, for the `type` field
  std::string_view md5sum;      // for the `md5sum` field
  std::string_view definition;  // for the `message_definition` field
};

extern const TypeIdentity kStdStringType;  // std_msgs/String
extern const TypeIdentity kRosoutLogType;  // rosgraph_msgs/Log (definition of 1111 bytes)
extern const TypeIdentity kClockType;      // rosgraph_msgs/Clock (definition of 184 bytes)

}  // namespace graph::msgs

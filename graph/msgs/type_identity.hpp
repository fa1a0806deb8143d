#pragma once
// The type identities (name, MD5 sum, definition text) that the node sends in
// connection headers and compares with its peers'. Constants: the node never
// computes an MD5 sum; a generic subscription (kAnyType) takes its publishers' own.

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
// Any type: "*" for name, MD5 sum and definition, as generic ROS tools send them. A
// publisher accepts md5sum "*" and answers with its own type's identity.
extern const TypeIdentity kAnyType;

// Whether `type` stands for any type (its MD5 sum is "*").
bool is_any_type(const TypeIdentity& type) noexcept;

}  // namespace graph::msgs

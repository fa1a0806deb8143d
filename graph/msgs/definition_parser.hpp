#pragma once
// The reader of the ROS 1 message definition format (a .msg text). Pure: no I/O, no
// other definitions needed; whether the nested types exist is the DefinitionSet's
// question.

#include <cstddef>
#include <string_view>

#include "graph/error/error.hpp"
#include "graph/msgs/definition.hpp"

namespace graph::msgs {

// Where a text comes from, as its errors name it: "<name>:<line>: <what is wrong>".
// `first_line` is the number of the text's first line within that source (a section
// of a full definition text starts further down).
struct DefinitionSource {
  std::string_view name;
  std::size_t first_line = 1;
};

// Reads `text` as the definition of `type` (package/Type, which must itself be a valid
// type name). Lines are fields `TYPE NAME`, constants `TYPE NAME=VALUE`, comments after
// `#` and blank lines; "\r\n" ends a line as "\n" does. Fails with
// ErrorKind::definition on the first line that is wrong, for example
//   "pkg/msg/A.msg:3: unknown built-in type 'flaot32'"
// (the README lists the texts).
Result<MessageDefinition> parse_definition(std::string_view type, std::string_view text, DefinitionSource source);

// Whether `type` is a valid full message type name, package/Type.
bool is_message_type_name(std::string_view type) noexcept;

}  // namespace graph::msgs

/*
 * Maps each built-in type to its spelling in the format, and cuts the package part out of a full
 * type name.
 */
#include "graph/msgs/definition.hpp"

namespace graph::msgs {

std::string_view builtin_name(BuiltinType type) noexcept {
  switch (type) {
    case BuiltinType::boolean: return "bool";
    case BuiltinType::int8: return "int8";
    case BuiltinType::uint8: return "uint8";
    case BuiltinType::int16: return "int16";
    case BuiltinType::uint16: return "uint16";
    case BuiltinType::int32: return "int32";
    case BuiltinType::uint32: return "uint32";
    case BuiltinType::int64: return "int64";
    case BuiltinType::uint64: return "uint64";
    case BuiltinType::float32: return "float32";
    case BuiltinType::float64: return "float64";
    case BuiltinType::string: return "string";
    case BuiltinType::time: return "time";
    case BuiltinType::duration: return "duration";
  }
  // Reached only for a value that matches no enumerator, such as one made by a cast.
  return "?";
}

// The view points into `type`, so it must not outlive the definition; "std_msgs/Header" gives
// "std_msgs".
std::string_view MessageDefinition::package() const {
  const std::string_view name = type;
  return name.substr(0, name.find('/'));
}

}  // namespace graph::msgs

#pragma once
// One message type as its .msg text defines it: the fields and constants, read from the
// text and already resolved to full type names, and the text itself as written (the
// full definition text repeats it byte for byte). Values only: parse_definition
// (definition_parser.hpp) makes them, a DefinitionSet (definition_set.hpp) relates them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace graph::msgs {

// The built-in types of the ROS 1 message format. The old aliases map onto these:
// `byte` is int8 and `char` is uint8 (the written name is kept beside, see FieldType).
enum class BuiltinType {
  boolean,  // bool, one byte 0 or 1
  int8,
  uint8,
  int16,
  uint16,
  int32,
  uint32,
  int64,
  uint64,
  float32,
  float64,
  string,    // uint32 byte count, then the bytes
  time,      // uint32 sec, uint32 nsec
  duration,  // int32 sec, int32 nsec
};

// The name of a built-in type as the format writes it ("bool", "int8", ... "duration").
std::string_view builtin_name(BuiltinType type) noexcept;

enum class ArrayKind {
  none,      // a single value
  fixed,     // T[N]: exactly N elements, no count on the wire
  variable,  // T[]: a uint32 element count, then the elements
};

// The type of a field: a built-in or a nested message type, maybe an array of it.
struct FieldType {
  // The element type exactly as written, without the array suffix ("byte", "Header",
  // "Pose", "geometry_msgs/Pose"): the MD5 text keeps a built-in's written name.
  std::string written;
  // The built-in type when the element is one (`byte` gives int8).
  std::optional<BuiltinType> builtin;
  // Otherwise the nested message type in full, package/Type: a bare name is of the
  // definition's own package, and a bare `Header` is std_msgs/Header.
  std::string message;
  ArrayKind array = ArrayKind::none;
  std::size_t length = 0;  // the element count of a fixed array, else 0

  friend bool operator==(const FieldType&, const FieldType&) = default;
};

struct Field {
  FieldType type;
  std::string name;
  std::size_t line = 0;  // where it is written, for later errors (unknown type, cycle)

  friend bool operator==(const Field&, const Field&) = default;
};

// A constant's value, by the kind of its type: bool; int8 to int64; uint8 to uint64;
// float32 and float64; string.
using ConstantValue = std::variant<bool, std::int64_t, std::uint64_t, double, std::string>;

// `TYPE NAME=VALUE`, of a built-in type other than time and duration, never an array.
struct Constant {
  BuiltinType type;
  std::string written_type;  // as written ("byte"), for the MD5 text
  std::string name;
  // The value's text as the MD5 text shows it: a string's rest of the line, trimmed;
  // a number's text without its trailing comment, trimmed.
  std::string text;
  ConstantValue value;
  std::size_t line = 0;

  friend bool operator==(const Constant&, const Constant&) = default;
};

struct MessageDefinition {
  std::string type;                 // package/Type
  std::string source;               // where the text came from, as errors name it (a file's path)
  std::string text;                 // the text exactly as written
  std::vector<Constant> constants;  // in the order written
  std::vector<Field> fields;        // in the order written

  // The package part of `type`.
  std::string_view package() const;

  friend bool operator==(const MessageDefinition&, const MessageDefinition&) = default;
};

}  // namespace graph::msgs

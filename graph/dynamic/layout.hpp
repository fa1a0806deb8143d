#pragma once
// The layout of a message type read from its full definition text alone (as a
// publisher's connection header carries it): its fields in order, each a primitive of
// an exact ROS type or a nested message, alone, in an array of variable length or in
// one of fixed length; and its constants. Decoding, encoding and the YAML reader walk
// it; nothing here is generated per type.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph/error/error.hpp"
#include "graph/msgs/definition_set.hpp"

namespace graph::dynamic {

// The built-in types by their exact ROS name. `byte` is read as int8 and `char` as
// uint8, as ROS 1 defines those two old names. The order is the order of the
// alternatives of Value and of Array's items (value.hpp).
enum class Primitive : std::uint8_t {
  boolean,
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
  string,
  time,
  duration,
};

// The ROS name of a primitive, for example "float64" ("bool" for boolean).
std::string_view primitive_name(Primitive primitive) noexcept;

struct MessageLayout;

// Whether a field holds one value, an array with its count on the wire, or an array
// whose length the definition fixes (no count on the wire).
enum class Arity : std::uint8_t { single, variable, fixed };

struct FieldType {
  // The nested message's layout; null for a primitive. It lives as long as any
  // shared_ptr to a layout of the same definition text (they share one owner).
  const MessageLayout* message = nullptr;
  Primitive primitive = Primitive::boolean;  // when `message` is null
  Arity arity = Arity::single;
  std::size_t length = 0;  // the element count of a fixed array

  bool is_array() const noexcept { return arity != Arity::single; }
};

struct FieldLayout {
  std::string name;
  FieldType type;
};

// A constant of the definition ("uint8 DEBUG=1"): never on the wire.
struct ConstantLayout {
  std::string name;
  Primitive type = Primitive::boolean;
  std::string text;  // the value as the definition writes it (a string constant's rest of line)
};

struct MessageLayout {
  std::string type;  // "pkg/Type"
  std::vector<FieldLayout> fields;
  std::vector<ConstantLayout> constants;
  // The fewest payload bytes a message of this type takes (every variable array and
  // string empty): the decoder checks array counts against it before allocating.
  std::size_t min_wire_size = 0;
  // The values of a message of this type at zero: its fields, nested messages and
  // theirs, each message of a fixed array, and a fixed array of primitives as one per
  // 64 elements (its one buffer). At most kMaxZeroValues: a larger type is refused.
  std::size_t zero_values = 0;

  // The position of the field called `name`, if there is one.
  std::optional<std::size_t> field_index(std::string_view name) const noexcept;
};

// The most values a message of one type may hold at zero. Fixed arrays of nested
// types multiply: a five-line definition could otherwise ask for 10^9 values from a
// payload of no bytes at all.
inline constexpr std::size_t kMaxZeroValues = 1 << 18;
inline constexpr std::string_view kTooManyZeroValues = "message type too large: more than 262144 values at zero";

// How deep types may nest in one another: decoding, encoding and the YAML reader
// recurse once per level, and a peer's definition text could chain thousands.
inline constexpr std::size_t kMaxNesting = 100;
inline constexpr std::string_view kTooDeep = "message types nested more than 100 levels deep";

// The layout of `type` ("pkg/Type") from its full definition text: the type's own
// definition first, then a "MSG: pkg/Type" section after a line of 80 '=' for each
// type it uses. Every nested layout is owned by the same shared owner as the one
// returned. Fails with the definition reader's error (ErrorKind::definition) when the
// text does not parse, names a type it does not define, or a type contains itself; and
// with kTooManyZeroValues (ErrorKind::definition) beyond kMaxZeroValues, or kTooDeep
// beyond kMaxNesting.
Result<std::shared_ptr<const MessageLayout>> layout_from_full_text(std::string_view type, std::string_view full_text);

// The layout of `type` from a set that holds it and every type it uses (a set loaded
// from .msg files); fails as DefinitionSet::check does.
Result<std::shared_ptr<const MessageLayout>> layout_from_definitions(const msgs::DefinitionSet& set,
                                                                     std::string_view type);

}  // namespace graph::dynamic

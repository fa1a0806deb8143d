#pragma once
// A message of any type as a tree of values, walked with its layout (layout.hpp):
// primitives by their exact ROS type, arrays, and nested messages with their field
// names in order. Arrays of primitives hold their elements in one std::vector of the
// element type (a uint8[] image is one byte buffer), never as a vector of nodes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "graph/dynamic/layout.hpp"
#include "graph/time/time.hpp"

namespace graph::dynamic {

struct Value;

// One message: its layout and one value per field, in the layout's order. A Message
// keeps its layout (and so every layout of the same definition text) alive.
class Message {
 public:
  // Every field at its zero value (false, 0, "", time 0, empty variable arrays, fixed
  // arrays of as many zero elements as their length, nested messages at zero), as rostopic fills what is not
  // given.
  explicit Message(std::shared_ptr<const MessageLayout> layout);
  // The caller gives one value per field, of its field's type (the encoder checks).
  Message(std::shared_ptr<const MessageLayout> layout, std::vector<Value> fields);

  const MessageLayout& layout() const noexcept { return *layout_; }
  const std::shared_ptr<const MessageLayout>& shared_layout() const noexcept { return layout_; }
  std::string_view type() const noexcept { return layout_->type; }

  std::size_t size() const noexcept;
  // The name of field `i` (i < size()).
  std::string_view name(std::size_t i) const noexcept { return layout_->fields[i].name; }
  const Value& operator[](std::size_t i) const noexcept;
  Value& operator[](std::size_t i) noexcept;
  std::span<const Value> fields() const noexcept;
  std::span<Value> fields() noexcept;
  // The field called `name`, or null.
  const Value* find(std::string_view name) const noexcept;
  Value* find(std::string_view name) noexcept;

  // Same type name and equal fields (numbers as C++ compares them: NaN is unequal to
  // itself; time and duration by their total nanoseconds).
  friend bool operator==(const Message& a, const Message& b);

 private:
  std::shared_ptr<const MessageLayout> layout_;
  std::vector<Value> fields_;
};

// The elements of an array field, in the order of Primitive, then messages.
using ArrayItems =
    std::variant<std::vector<bool>, std::vector<std::int8_t>, std::vector<std::uint8_t>, std::vector<std::int16_t>,
                 std::vector<std::uint16_t>, std::vector<std::int32_t>, std::vector<std::uint32_t>,
                 std::vector<std::int64_t>, std::vector<std::uint64_t>, std::vector<float>, std::vector<double>,
                 std::vector<std::string>, std::vector<time::Time>, std::vector<time::Duration>, std::vector<Message>>;

struct Array {
  ArrayItems items;

  friend bool operator==(const Array&, const Array&) = default;

  std::size_t size() const noexcept {
    return std::visit([](const auto& v) { return v.size(); }, items);
  }
};

// One field's value: the alternative of its primitive (index = the Primitive's
// value), a Message, or an Array (of any arity but single).
using ValueData =
    std::variant<bool, std::int8_t, std::uint8_t, std::int16_t, std::uint16_t, std::int32_t, std::uint32_t,
                 std::int64_t, std::uint64_t, float, double, std::string, time::Time, time::Duration, Message, Array>;

inline constexpr std::size_t kMessageIndex = 14;
inline constexpr std::size_t kArrayIndex = 15;

// A ValueData that std::visit, std::get and std::holds_alternative take as it is.
struct Value : ValueData {
  using ValueData::ValueData;
  using ValueData::operator=;

  friend bool operator==(const Value& a, const Value& b) {
    return static_cast<const ValueData&>(a) == static_cast<const ValueData&>(b);
  }
};

// The zero value of a field of type `type` (see Message's first constructor). `owner`
// is any layout of the same definition text: a nested message shares its ownership.
Value zero_value(const FieldType& type, const std::shared_ptr<const MessageLayout>& owner);

// The layout of a field's nested message type (`type.message`, not null), sharing
// `owner`'s ownership.
std::shared_ptr<const MessageLayout> nested_layout(const FieldType& type,
                                                   const std::shared_ptr<const MessageLayout>& owner);

// Empty items of a field's element type, with `count` zero elements (an array of
// messages is always given empty).
ArrayItems array_items(const FieldType& type, std::size_t count);

inline bool operator==(const Message& a, const Message& b) { return a.type() == b.type() && a.fields_ == b.fields_; }

inline std::size_t Message::size() const noexcept { return fields_.size(); }
inline const Value& Message::operator[](std::size_t i) const noexcept { return fields_[i]; }
inline Value& Message::operator[](std::size_t i) noexcept { return fields_[i]; }
inline std::span<const Value> Message::fields() const noexcept { return fields_; }
inline std::span<Value> Message::fields() noexcept { return fields_; }

}  // namespace graph::dynamic

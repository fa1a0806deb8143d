/*
 * Makes zero values for any field type and finds a message's fields by name. The constructor that
 * takes only a layout fills each field through zero_value, which makes nested messages with that
 * same constructor, so the two recurse together down the layout. The switches that turn a run-time
 * Primitive into a compile-time variant index depend on the order of alternatives in the header.
 * Nested messages share ownership of the outer message's layouts.
 */
#include "graph/dynamic/value.hpp"

#include <utility>

namespace graph::dynamic {

namespace {

template <std::size_t I>
ArrayItems items_of(std::size_t count) {
  using Items = std::variant_alternative_t<I, ArrayItems>;
  // Parentheses matter: Items(count) makes `count` zero elements, while braces would make one
  // element holding the count for number types.
  return ArrayItems(std::in_place_index<I>, Items(count));
}

// Each case number is the Primitive's own value, so a new primitive needs a case here and in
// zero_primitive, and renumbering of those after it.
ArrayItems primitive_items(Primitive primitive, std::size_t count) {
  switch (primitive) {
    case Primitive::boolean: return items_of<0>(count);
    case Primitive::int8: return items_of<1>(count);
    case Primitive::uint8: return items_of<2>(count);
    case Primitive::int16: return items_of<3>(count);
    case Primitive::uint16: return items_of<4>(count);
    case Primitive::int32: return items_of<5>(count);
    case Primitive::uint32: return items_of<6>(count);
    case Primitive::int64: return items_of<7>(count);
    case Primitive::uint64: return items_of<8>(count);
    case Primitive::float32: return items_of<9>(count);
    case Primitive::float64: return items_of<10>(count);
    case Primitive::string: return items_of<11>(count);
    case Primitive::time: return items_of<12>(count);
    case Primitive::duration: return items_of<13>(count);
  }
  return items_of<0>(count);
}

template <std::size_t I>
Value single_of() {
  // The alternative is chosen by index and given no arguments, which value-initialises it: false,
  // 0 or an empty string.
  return Value(std::in_place_index<I>);
}

Value zero_primitive(Primitive primitive) {
  switch (primitive) {
    case Primitive::boolean: return single_of<0>();
    case Primitive::int8: return single_of<1>();
    case Primitive::uint8: return single_of<2>();
    case Primitive::int16: return single_of<3>();
    case Primitive::uint16: return single_of<4>();
    case Primitive::int32: return single_of<5>();
    case Primitive::uint32: return single_of<6>();
    case Primitive::int64: return single_of<7>();
    case Primitive::uint64: return single_of<8>();
    case Primitive::float32: return single_of<9>();
    case Primitive::float64: return single_of<10>();
    case Primitive::string: return single_of<11>();
    case Primitive::time: return single_of<12>();
    case Primitive::duration: return single_of<13>();
  }
  return single_of<0>();
}

}  // namespace

ArrayItems array_items(const FieldType& type, std::size_t count) {
  if (type.message == nullptr) return primitive_items(type.primitive, count);
  // `count` is not used here: a Message needs a layout, and there is no owner to share one from.
  // zero_value fills such arrays itself.
  return ArrayItems(std::in_place_index<kMessageIndex>, std::vector<Message>());
}

// `layout` must not be null. It has been moved from when the body runs, so the body reads layout_.
Message::Message(std::shared_ptr<const MessageLayout> layout) : layout_(std::move(layout)) {
  fields_.reserve(layout_->fields.size());
  for (const auto& field : layout_->fields) fields_.push_back(zero_value(field.type, layout_));
}

// The number of values is not compared with the layout's fields here, which is why find() tests
// its index.
Message::Message(std::shared_ptr<const MessageLayout> layout, std::vector<Value> fields)
    : layout_(std::move(layout)), fields_(std::move(fields)) {}

const Value* Message::find(std::string_view name) const noexcept {
  auto at = layout_->field_index(name);
  // A message given 3 values for a layout of 5 fields yields null for the fourth name instead of
  // reading past the end.
  return at && *at < fields_.size() ? &fields_[*at] : nullptr;
}

Value* Message::find(std::string_view name) noexcept {
  auto at = layout_->field_index(name);
  return at && *at < fields_.size() ? &fields_[*at] : nullptr;
}

std::shared_ptr<const MessageLayout> nested_layout(const FieldType& type,
                                                   const std::shared_ptr<const MessageLayout>& owner) {
  // Points at the nested layout but counts as a reference to `owner`. That keeps the right memory
  // alive only if both come from the same definition text.
  return std::shared_ptr<const MessageLayout>(owner, type.message);
}

Value zero_value(const FieldType& type, const std::shared_ptr<const MessageLayout>& owner) {
  if (type.arity == Arity::single) {
    if (type.message == nullptr) return zero_primitive(type.primitive);
    // Passing a layout pointer selects Message's first constructor, which calls back here for each
    // nested field.
    return Value(std::in_place_index<kMessageIndex>, nested_layout(type, owner));
  }
  // A variable array starts empty; a float64[9] gets nine zeros.
  const std::size_t count = type.arity == Arity::fixed ? type.length : 0;
  if (type.message == nullptr) return Value(std::in_place_index<kArrayIndex>, Array{array_items(type, count)});
  std::vector<Message> messages;
  messages.reserve(count);
  // Each element is built on its own, with its own field values; only the layout is shared.
  for (std::size_t i = 0; i < count; ++i) messages.emplace_back(nested_layout(type, owner));
  return Value(std::in_place_index<kArrayIndex>,
               Array{ArrayItems(std::in_place_index<kMessageIndex>, std::move(messages))});
}

}  // namespace graph::dynamic

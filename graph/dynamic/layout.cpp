/*
 * Builds the layout of a message type, and of the types it uses, from a set of parsed definitions.
 * The set is checked first; then build() recurses depth first, so a nested type's totals are final
 * before the outer type adds them to its own. A map by type name lets fields of the same type
 * share one layout. The layouts of one call live in one store, which the returned pointer keeps
 * alive. Full text takes the same path once it is parsed.
 */
#include "graph/dynamic/layout.hpp"

#include <algorithm>
#include <deque>
#include <limits>
#include <unordered_map>

#include "graph/msgs/full_text_parser.hpp"

namespace graph::dynamic {

// Primitive follows BuiltinType's order, so the one converts to the other.
static_assert(static_cast<int>(Primitive::boolean) == static_cast<int>(msgs::BuiltinType::boolean));
// A member added to or removed from one enum alone, anywhere before its last member, shifts the
// values after it and fails one of these checks.
static_assert(static_cast<int>(Primitive::uint8) == static_cast<int>(msgs::BuiltinType::uint8));
static_assert(static_cast<int>(Primitive::float64) == static_cast<int>(msgs::BuiltinType::float64));
static_assert(static_cast<int>(Primitive::duration) == static_cast<int>(msgs::BuiltinType::duration));

namespace {

// Every layout of one definition text: nested layouts point at each other inside it,
// and each shared_ptr handed out shares its ownership.
struct Layouts {
  // A deque, because emplace_back leaves existing elements where they are: FieldType::message and
  // the map in build() hold raw addresses of them, which a growing vector would invalidate.
  std::deque<MessageLayout> all;
};

// The fewest bytes of one element. A string needs only its 4 count bytes; a nested message's
// figure is ready because build() finishes it first.
std::size_t element_min_size(const FieldType& type) {
  if (type.message != nullptr) return type.message->min_wire_size;
  switch (type.primitive) {
    case Primitive::boolean:
    case Primitive::int8:
    case Primitive::uint8: return 1;
    case Primitive::int16:
    case Primitive::uint16: return 2;
    case Primitive::int32:
    case Primitive::uint32:
    case Primitive::float32:
    case Primitive::string: return 4;
    case Primitive::int64:
    case Primitive::uint64:
    case Primitive::float64:
    case Primitive::time:
    case Primitive::duration: return 8;
  }
  return 0;
}

// The values of one field at zero (see MessageLayout::zero_values), at most
// kMaxZeroValues + 1.
std::size_t field_zero_values(const FieldType& type) {
  // One past the limit is enough to have the type refused, so larger results are cut to this.
  constexpr std::size_t kBeyond = kMaxZeroValues + 1;
  if (type.arity == Arity::variable) return 1;
  // A fixed array of 100 float64 counts as 1 + 100 / 64 = 2.
  if (type.message == nullptr) return type.arity == Arity::single ? 1 : std::min(kBeyond, 1 + type.length / 64);
  // The nested message's own values, plus one for the message itself.
  const std::size_t element = type.message->zero_values + 1;
  if (type.arity == Arity::single) return element;
  // Dividing avoids a product that could overflow. With 10 values per element and a length of
  // 30000, 262145 / 30000 is 8, and 10 exceeds it. A length of zero must not reach the division.
  if (type.length != 0 && element > kBeyond / type.length) return kBeyond;
  // The added one is the array itself: 3 elements of 4 values each make 13.
  return std::min(kBeyond, type.length * element + 1);
}

std::size_t field_min_size(const FieldType& type) {
  switch (type.arity) {
    case Arity::single: return element_min_size(type);
    case Arity::variable: return 4;
    case Arity::fixed: return type.length * element_min_size(type);
  }
  return 0;
}

Arity arity_of(msgs::ArrayKind kind) {
  switch (kind) {
    case msgs::ArrayKind::none: return Arity::single;
    case msgs::ArrayKind::fixed: return Arity::fixed;
    case msgs::ArrayKind::variable: return Arity::variable;
  }
  return Arity::single;
}

// Fills `layout` of `type` and, first, the layouts of the types it uses. check() has
// ruled out cycles, so the recursion ends.
// Null, with the reason in `refusal`, when a type is larger than kMaxZeroValues or
// nests deeper than kMaxNesting.
const MessageLayout* build(const msgs::DefinitionSet& set, std::string_view type, Layouts& layouts,
                           std::unordered_map<std::string, const MessageLayout*>& done, std::size_t depth,
                           std::string_view& refusal) {
  if (depth > kMaxNesting) {
    refusal = kTooDeep;
    return nullptr;
  }
  if (auto found = done.find(std::string(type)); found != done.end()) return found->second;
  // Used without a null test: check() must have passed for the root type, so that the types it
  // uses are in the set.
  const msgs::MessageDefinition* definition = set.find(type);
  MessageLayout layout;
  layout.type = definition->type;
  for (const auto& constant : definition->constants)
    layout.constants.push_back({constant.name, static_cast<Primitive>(constant.type), constant.text});
  for (const auto& field : definition->fields) {
    FieldType field_type;
    if (field.type.builtin) {
      field_type.primitive = static_cast<Primitive>(*field.type.builtin);
    } else {
      // Built before this type's sums are updated, since field_min_size and field_zero_values read
      // the nested layout's totals.
      field_type.message = build(set, field.type.message, layouts, done, depth + 1, refusal);
      // The deeper call has already set `refusal`.
      if (field_type.message == nullptr) return nullptr;
    }
    field_type.arity = arity_of(field.type.array);
    field_type.length = field.type.length;
    layout.min_wire_size =
        std::min(std::numeric_limits<std::size_t>::max() / 2, layout.min_wire_size + field_min_size(field_type));
    layout.zero_values = std::min(kMaxZeroValues + 1, layout.zero_values + field_zero_values(field_type));
    // Tested after each field, so a type that is too large stops here, before its later fields are
    // built.
    if (layout.zero_values > kMaxZeroValues) {
      refusal = kTooManyZeroValues;
      return nullptr;
    }
    layout.fields.push_back({field.name, field_type});
  }
  // Stored only when complete, so the map never offers a half-filled layout. `layout` is moved
  // from here; the key below is read from `made`.
  const MessageLayout* made = &layouts.all.emplace_back(std::move(layout));
  done.emplace(made->type, made);
  return made;
}

}  // namespace

std::string_view primitive_name(Primitive primitive) noexcept {
  return msgs::builtin_name(static_cast<msgs::BuiltinType>(primitive));
}

// Compares names one by one in field order; the first exact match wins.
std::optional<std::size_t> MessageLayout::field_index(std::string_view name) const noexcept {
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].name == name) return i;
  return std::nullopt;
}

Result<std::shared_ptr<const MessageLayout>> layout_from_definitions(const msgs::DefinitionSet& set,
                                                                     std::string_view type) {
  // Must come before build(), which relies on it to end its recursion and to find each type.
  if (auto checked = set.check(type); !checked) return forward_error(checked);
  auto layouts = std::make_shared<Layouts>();
  std::unordered_map<std::string, const MessageLayout*> done;
  std::string_view refusal;
  const MessageLayout* root = build(set, type, *layouts, done, 0, refusal);
  if (root == nullptr) return fail(ErrorKind::definition, std::string(refusal));
  // This shared_ptr points at the root but owns the whole store, so the raw pointers between
  // layouts stay valid while it or a copy lives.
  return std::shared_ptr<const MessageLayout>(layouts, root);
}

// The parsed set ends with this call. The layouts hold their own strings, so they need neither it
// nor `full_text` afterwards.
Result<std::shared_ptr<const MessageLayout>> layout_from_full_text(std::string_view type, std::string_view full_text) {
  auto set = msgs::parse_full_text(type, full_text);
  if (!set) return forward_error(set);
  return layout_from_definitions(*set, type);
}

}  // namespace graph::dynamic

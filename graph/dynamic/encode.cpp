/*
 * Turns a value tree into wire bytes in two passes over the same tree. The first checks each value
 * against its layout and adds up the bytes; the second writes into a buffer of that size and
 * relies on those checks. encode runs both and turns a mismatch into error text, and append_frame
 * puts the length in front. The passes must agree on the bytes of every kind of field, so a change
 * to one needs the matching change in the other.
 */
#include "graph/dynamic/encode.hpp"

#include <bit>
#include <limits>
#include <optional>

#include "graph/msgs/frame.hpp"
#include "graph/msgs/wire.hpp"

namespace graph::dynamic {

namespace {

// What a value tree holds at a place, as the texts name it.
std::string_view held_name(const Value& value) {
  // Indexes below kMessageIndex are the Primitive values themselves, so the cast is direct: index
  // 11 names string.
  if (value.index() < kMessageIndex) return primitive_name(static_cast<Primitive>(value.index()));
  return value.index() == kMessageIndex ? "message" : "array";
}

// The field's type as a definition writes it: a fixed array of three gives "float64[3]", a
// variable one "float64[]".
std::string expected_name(const FieldType& type) {
  std::string name = type.message != nullptr ? type.message->type : std::string(primitive_name(type.primitive));
  if (type.arity == Arity::variable) name += "[]";
  if (type.arity == Arity::fixed) name += "[" + std::to_string(type.length) + "]";
  return name;
}

// A value that does not fit its field: the place, built from the leaf outwards, and
// what is wrong there.
struct Misfit {
  // A path such as "poses[2].header"; empty when the root message itself is wrong.
  std::string place;
  std::string what;

  // Puts one more outer step in front of the place. A dot goes only before a field name: "stamp"
  // within "header" gives "header.stamp", while "[2]" within "poses" gives "poses[2]".
  Misfit&& within(std::string_view name) && {
    place = place.empty() || place.starts_with('[') ? std::string(name) + place : std::string(name) + "." + place;
    return std::move(*this);
  }
};

constexpr std::size_t kMaxCount = std::numeric_limits<std::uint32_t>::max();

// The first pass: checks every value against its field and counts the payload's bytes.
class Sizer {
 public:
  std::optional<Misfit> message(const Message& message) {
    const auto& layout = message.layout();
    // A Message can be made with any number of values, so this comes before the loop, which
    // indexes the layout's fields by the message's own size.
    if (message.size() != layout.fields.size())
      return Misfit{"", "expected " + std::to_string(layout.fields.size()) + " fields of " + layout.type + ", got " +
                            std::to_string(message.size())};
    for (std::size_t i = 0; i < message.size(); ++i)
      if (auto misfit = field(layout.fields[i].type, message[i])) return std::move(*misfit).within(message.name(i));
    return std::nullopt;
  }

  // Grows as the walk goes on, so it is the payload's size only once message() has returned no
  // misfit for the root.
  std::size_t size = 0;

 private:
  static Misfit wrong(const FieldType& type, const Value& value) {
    return Misfit{"", "expected a " + expected_name(type) + ", got a " + std::string(held_name(value))};
  }

  std::optional<Misfit> field(const FieldType& type, const Value& value) {
    if (type.is_array()) {
      const auto* array = std::get_if<Array>(&value);
      if (array == nullptr) return wrong(type, value);
      return items(type, *array);
    }
    if (type.message != nullptr) {
      const auto* nested = std::get_if<Message>(&value);
      // Types are compared by name, not by layout address, so a message made from another copy of
      // the definition text fits too.
      if (nested == nullptr || nested->type() != type.message->type) return wrong(type, value);
      return message(*nested);
    }
    // The alternative must match exactly; no number is converted. An int32 value in an int64 field
    // is a misfit even when it would fit.
    if (value.index() != static_cast<std::size_t>(type.primitive)) return wrong(type, value);
    if (type.primitive == Primitive::string) {
      const auto& text = std::get<std::string>(value);
      if (text.size() > kMaxCount) return Misfit{"", "string too long for its count"};
      // A string is its 4 count bytes and then its characters: "abc" takes 7.
      size += 4 + text.size();
    } else {
      size += msgs::builtin_wire_size(type.primitive);
    }
    return std::nullopt;
  }

  std::optional<Misfit> items(const FieldType& type, const Array& array) {
    const std::size_t expected_index =
        type.message != nullptr ? kMessageIndex : static_cast<std::size_t>(type.primitive);
    // The element type is checked before the count, so even an empty array must hold the right
    // alternative.
    if (array.items.index() != expected_index)
      return Misfit{"", "expected a " + expected_name(type) + ", got an array of " +
                            std::string(array.items.index() == kMessageIndex
                                            ? "messages"
                                            : primitive_name(static_cast<Primitive>(array.items.index())))};
    const std::size_t count = array.size();
    if (type.arity == Arity::fixed && count != type.length)
      return Misfit{"", "expected " + std::to_string(type.length) + " elements, got " + std::to_string(count)};
    if (count > kMaxCount) return Misfit{"", "array too long for its count"};
    // A fixed array has no count on the wire: float64[3] takes 24 bytes, a float64[] of three
    // elements 28.
    if (type.arity == Arity::variable) size += 4;
    if (const auto* messages = std::get_if<std::vector<Message>>(&array.items)) {
      for (std::size_t i = 0; i < messages->size(); ++i) {
        const Message& element = (*messages)[i];
        if (element.type() != type.message->type)
          return Misfit{"[" + std::to_string(i) + "]",
                        "expected a " + type.message->type + ", got a " + std::string(element.type())};
        // Only the index is added here; message() puts the array field's name in front as the
        // misfit passes up.
        if (auto misfit = message(element)) return std::move(*misfit).within("[" + std::to_string(i) + "]");
      }
    } else if (const auto* strings = std::get_if<std::vector<std::string>>(&array.items)) {
      for (const auto& text : *strings) {
        if (text.size() > kMaxCount) return Misfit{"", "string too long for its count"};
        size += 4 + text.size();
      }
    } else {
      size += count * msgs::builtin_wire_size(type.primitive);
    }
    return std::nullopt;
  }
};

// The second pass, on a tree the Sizer has accepted, into a buffer of the right size.
class Writer {
 public:
  // `at` must point to at least as many bytes as the Sizer counted for the same tree.
  explicit Writer(char* at) : out_(at) {}

  void message(const Message& message) {
    const auto& layout = message.layout();
    for (std::size_t i = 0; i < message.size(); ++i) field(layout.fields[i].type, message[i]);
  }

 private:
  void field(const FieldType& type, const Value& value) {
    if (type.is_array()) {
      const auto& array = std::get<Array>(value);
      // The cast loses nothing, as the Sizer has refused counts beyond uint32.
      if (type.arity == Arity::variable) out_.put(static_cast<std::uint32_t>(array.size()));
      // `this->` is needed because the lambda's parameter hides the member function of the same
      // name.
      std::visit([&](const auto& items) { this->items(items); }, array.items);
      return;
    }
    std::visit([&](const auto& single) { one(single); }, static_cast<const ValueData&>(value));
  }

  void one(bool value) { out_.put(static_cast<std::uint8_t>(value ? 1 : 0)); }
  void one(const std::string& value) { out_.text(value); }
  void one(const time::Time& value) {
    out_.put(value.sec);
    out_.put(value.nsec);
  }
  void one(const time::Duration& value) {
    out_.put(value.sec);
    out_.put(value.nsec);
  }
  void one(const Message& value) { message(value); }
  // std::visit needs a match for each alternative; without this overload the template below would
  // be chosen for Array.
  void one(const Array&) {}  // an array sits in an array field only
  template <class T>
  void one(T value) {
    out_.put(value);
  }

  template <class T>
  void items(const std::vector<T>& items) {
    // On a little-endian machine a vector of numbers already has the wire's byte order, so it is
    // copied in one block. Strings, times and messages go one by one on any machine.
    if constexpr (std::is_arithmetic_v<T> && std::endian::native == std::endian::little) {
      out_.bytes(items.data(), items.size() * sizeof(T));
    } else {
      for (const auto& item : items) one(item);
    }
  }
  // std::vector<bool> packs its elements and has no data() to copy from, so each becomes a byte of
  // its own.
  void items(const std::vector<bool>& items) {
    for (bool item : items) one(item);
  }

  msgs::WireWriter out_;
};

}  // namespace

Result<std::string> encode(const Message& message) {
  Sizer sizer;
  if (auto misfit = sizer.message(message)) {
    std::string text = misfit->place.empty() ? misfit->what : misfit->place + ": " + misfit->what;
    return fail(ErrorKind::protocol, std::move(text));
  }
  // Checked before the buffer is allocated, so an oversized message costs only the first pass.
  if (sizer.size > msgs::kMaxPayload) return fail(ErrorKind::protocol, std::string(msgs::kPayloadTooLarge));
  std::string payload(sizer.size, '\0');
  Writer(payload.data()).message(message);
  return payload;
}

Status append_frame(std::string& out, const Message& message) {
  auto payload = encode(message);
  // `out` is first touched after encode has succeeded, which is what keeps it unchanged on
  // failure.
  if (!payload) return forward_error(payload);
  msgs::append_u32(out, static_cast<std::uint32_t>(payload->size()));
  out += *payload;
  return {};
}

}  // namespace graph::dynamic

/*
 * Turns a serialized payload into a message tree by walking the payload once, front to back,
 * guided by a layout. decode() runs a Reader whose message(), field() and array() call one another
 * down the layout, sharing one cursor, one budget of values and one error slot. A failed read
 * fills the slot and returns nullopt, which each caller passes up until decode() turns it into the
 * failed result. Array counts come from the payload, so they are checked against the remaining
 * bytes and budget before memory is reserved for them.
 */
#include "graph/dynamic/decode.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <utility>

#include "graph/msgs/wire.hpp"
#include "graph/util/utf8.hpp"

namespace graph::dynamic {

namespace {

template <class T>
T from_little_endian(T raw) {
  // Single bytes have no order to fix. On a big-endian host the wire bytes 34 12 load as 0x3412
  // and swap to 0x1234.
  if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1) {
    using Bits = std::conditional_t<sizeof(T) == 2, std::uint16_t,
                                    std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>;
    // byteswap takes integers only, so floats pass through an unsigned type of the same size.
    return std::bit_cast<T>(std::byteswap(std::bit_cast<Bits>(raw)));
  }
  return raw;
}

// Walks one payload by its layout. Reads never pass the end: each checks what is
// left first and, failing, keeps the error and stops the walk.
class Reader {
 public:
  // The budget is one value per payload byte plus a fixed allowance, because some layouts make
  // values that take no bytes at all.
  explicit Reader(std::string_view payload)
      : at_(payload.data()), end_(payload.data() + payload.size()), values_left_(payload.size() + kMaxZeroValues) {}

  std::optional<Message> message(const std::shared_ptr<const MessageLayout>& layout) {
    // Fields are paid for before the vector is reserved. Elements of primitive arrays are not
    // charged here or later; the bytes they occupy bound them.
    if (!spend(layout->fields.size())) return std::nullopt;
    std::vector<Value> fields;
    fields.reserve(layout->fields.size());
    for (const auto& field : layout->fields) {
      auto value = this->field(field.type, layout);
      if (!value) return std::nullopt;
      fields.push_back(std::move(*value));
    }
    return Message(layout, std::move(fields));
  }

  // Call only after a read has returned nullopt: the slot is dereferenced unchecked, and its
  // content is moved out.
  Error take_error() { return std::move(*error_); }

 private:
  std::size_t left() const { return static_cast<std::size_t>(end_ - at_); }

  // Takes `count` values off what the payload may still make.
  bool spend(std::size_t count) {
    // Compared before subtracting, since the unsigned budget would otherwise wrap round to a huge
    // number.
    if (count <= values_left_) {
      values_left_ -= count;
      return true;
    }
    error_.emplace(ErrorKind::protocol, std::string(kTooManyValues));
    return false;
  }

  bool need(std::size_t count) {
    // Compares sizes instead of forming at_ + count, which could point beyond the payload for a
    // large count.
    if (left() >= count) return true;
    error_.emplace(ErrorKind::protocol, std::string(msgs::kShortBuffer));
    return false;
  }

  // The next T (after need(sizeof(T))).
  template <class T>
  T load() {
    T raw;
    // memcpy because a field may start at any offset, so at_ need not be aligned for T.
    std::memcpy(&raw, at_, sizeof(T));
    at_ += sizeof(T);
    return from_little_endian(raw);
  }

  template <class T>
  std::optional<T> number() {
    if (!need(sizeof(T))) return std::nullopt;
    return load<T>();
  }

  std::optional<std::string> string() {
    if (!need(4)) return std::nullopt;
    const auto count = load<std::uint32_t>();
    // The count is untrusted until this check, so the view below never reaches past the payload.
    // For 02 00 00 00 68 69 the count is 2, two bytes are left, and the text is "hi".
    if (!need(count)) return std::nullopt;
    std::string_view bytes(at_, count);
    if (auto reason = util::utf8_error(bytes)) {
      error_.emplace(ErrorKind::protocol, std::move(*reason));
      return std::nullopt;
    }
    at_ += count;
    return std::string(bytes);
  }

  std::optional<Value> primitive(Primitive primitive) {
    switch (primitive) {
      case Primitive::boolean: {
        auto byte = number<std::uint8_t>();
        if (!byte) return std::nullopt;
        // Any nonzero byte reads as true, so a 2 on the wire is not kept as a 2.
        return Value(*byte != 0);
      }
      case Primitive::int8: return wrap(number<std::int8_t>());
      case Primitive::uint8: return wrap(number<std::uint8_t>());
      case Primitive::int16: return wrap(number<std::int16_t>());
      case Primitive::uint16: return wrap(number<std::uint16_t>());
      case Primitive::int32: return wrap(number<std::int32_t>());
      case Primitive::uint32: return wrap(number<std::uint32_t>());
      case Primitive::int64: return wrap(number<std::int64_t>());
      case Primitive::uint64: return wrap(number<std::uint64_t>());
      case Primitive::float32: return wrap(number<float>());
      case Primitive::float64: return wrap(number<double>());
      case Primitive::string: return wrap(string());
      case Primitive::time: {
        // One check covers both four-byte loads, which do none of their own.
        if (!need(8)) return std::nullopt;
        time::Time t;
        t.sec = load<std::uint32_t>();
        t.nsec = load<std::uint32_t>();
        return Value(t);
      }
      case Primitive::duration: {
        if (!need(8)) return std::nullopt;
        time::Duration d;
        d.sec = load<std::int32_t>();
        d.nsec = load<std::int32_t>();
        return Value(d);
      }
    }
    return std::nullopt;
  }

  template <class T>
  static std::optional<Value> wrap(std::optional<T> value) {
    if (!value) return std::nullopt;
    return Value(std::move(*value));
  }

  // `count` elements of `size` bytes each, copied as they lie (the wire's order is the
  // host's on every platform we build for; from_little_endian covers the others).
  template <class T>
  std::vector<T> copied(std::size_t count) {
    // No bounds check here: array() has already made sure that count elements fit in the bytes
    // left.
    const auto* first = reinterpret_cast<const unsigned char*>(at_);
    at_ += count * sizeof(T);
    if constexpr (sizeof(T) == 1) {
      return std::vector<T>(reinterpret_cast<const T*>(first), reinterpret_cast<const T*>(first) + count);
    } else if constexpr (std::endian::native == std::endian::little) {
      std::vector<T> items(count);
      // An empty vector may give a null data(), which memcpy must not be handed even for zero
      // bytes.
      if (count != 0) std::memcpy(items.data(), first, count * sizeof(T));
      return items;
    } else {
      std::vector<T> items(count);
      for (std::size_t i = 0; i < count; ++i) {
        T raw;
        std::memcpy(&raw, first + i * sizeof(T), sizeof(T));
        items[i] = from_little_endian(raw);
      }
      return items;
    }
  }

  template <class T>
  std::optional<ArrayItems> elements(std::size_t count, auto read_one) {
    std::vector<T> items;
    // Reserving is acceptable only because array() has bounded count first.
    items.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      auto item = read_one();
      if (!item) return std::nullopt;
      items.push_back(std::move(*item));
    }
    return ArrayItems(std::move(items));
  }

  std::optional<ArrayItems> primitive_array(Primitive primitive, std::size_t count) {
    switch (primitive) {
      case Primitive::boolean:
        // Booleans, times and durations use load() without need(), relying on the size check in
        // array().
        return elements<bool>(count, [&]() -> std::optional<bool> { return load<std::uint8_t>() != 0; });
      case Primitive::int8: return ArrayItems(copied<std::int8_t>(count));
      case Primitive::uint8: return ArrayItems(copied<std::uint8_t>(count));
      case Primitive::int16: return ArrayItems(copied<std::int16_t>(count));
      case Primitive::uint16: return ArrayItems(copied<std::uint16_t>(count));
      case Primitive::int32: return ArrayItems(copied<std::int32_t>(count));
      case Primitive::uint32: return ArrayItems(copied<std::uint32_t>(count));
      case Primitive::int64: return ArrayItems(copied<std::int64_t>(count));
      case Primitive::uint64: return ArrayItems(copied<std::uint64_t>(count));
      case Primitive::float32: return ArrayItems(copied<float>(count));
      case Primitive::float64: return ArrayItems(copied<double>(count));
      // For strings array() has only checked room for the four-byte counts, so string() checks
      // each text itself.
      case Primitive::string: return elements<std::string>(count, [&] { return string(); });
      case Primitive::time:
        return elements<time::Time>(count, [&]() -> std::optional<time::Time> {
          time::Time t;
          t.sec = load<std::uint32_t>();
          t.nsec = load<std::uint32_t>();
          return t;
        });
      case Primitive::duration:
        return elements<time::Duration>(count, [&]() -> std::optional<time::Duration> {
          time::Duration d;
          d.sec = load<std::int32_t>();
          d.nsec = load<std::int32_t>();
          return d;
        });
    }
    return std::nullopt;
  }

  std::optional<Value> array(const FieldType& type, const std::shared_ptr<const MessageLayout>& owner) {
    std::size_t count = type.length;
    // Only variable arrays carry a count on the wire; a fixed one takes its length from the layout
    // and starts directly with its elements.
    if (type.arity == Arity::variable) {
      if (!need(4)) return std::nullopt;
      count = load<std::uint32_t>();
    }
    // Before anything is allocated: the elements must fit the bytes left, and their
    // messages the values left (which also bounds messages that take no bytes).
    const std::size_t element_size = type.message != nullptr ? type.message->min_wire_size : fixed_size(type.primitive);
    // Dividing avoids the overflow that count * element_size could have. With 10 bytes left and
    // 2-byte elements, 5 pass and 6 fail. A size of 0 is skipped, leaving the next check as the
    // bound.
    if (element_size != 0 && count > left() / element_size) {
      error_.emplace(ErrorKind::protocol, std::string(msgs::kShortBuffer));
      return std::nullopt;
    }
    // The + 1 charges every element at least one value and keeps the divisor from being zero. With
    // 100 values left and zero_values of 3, up to 25 elements pass. Nothing is deducted here;
    // message() spends as it reads fields.
    if (type.message != nullptr && count > values_left_ / (type.message->zero_values + 1)) {
      error_.emplace(ErrorKind::protocol, std::string(kTooManyValues));
      return std::nullopt;
    }
    if (type.message == nullptr) {
      auto items = primitive_array(type.primitive, count);
      if (!items) return std::nullopt;
      return Value(Array{std::move(*items)});
    }
    auto nested = nested_layout(type, owner);
    auto items = elements<Message>(count, [&] { return message(nested); });
    if (!items) return std::nullopt;
    return Value(Array{std::move(*items)});
  }

  // The bytes of one element on the wire; a string's least (its count).
  static std::size_t fixed_size(Primitive primitive) {
    switch (primitive) {
      case Primitive::boolean:
      case Primitive::int8:
      case Primitive::uint8: return 1;
      case Primitive::int16:
      case Primitive::uint16: return 2;
      case Primitive::int32:
      case Primitive::uint32:
      case Primitive::float32:
      case Primitive::string: return 4;
      // The 64-bit numbers, and time and duration with their two four-byte halves.
      default: return 8;
    }
  }

  std::optional<Value> field(const FieldType& type, const std::shared_ptr<const MessageLayout>& owner) {
    // Arrays must be tested first, because an array of primitives also has a null message and
    // would be read as a single value.
    if (type.is_array()) return array(type, owner);
    if (type.message == nullptr) return primitive(type.primitive);
    auto nested = message(nested_layout(type, owner));
    if (!nested) return std::nullopt;
    return Value(std::move(*nested));
  }

  const char* at_;
  const char* end_;
  std::size_t values_left_;
  std::optional<Error> error_;
};

}  // namespace

// The payload need only live for the call, as texts and numbers are copied out. Bytes left over
// after the last field are not an error.
Result<Message> decode(const std::shared_ptr<const MessageLayout>& layout, std::string_view payload) {
  Reader reader(payload);
  auto message = reader.message(layout);
  if (!message) return fail(reader.take_error());
  return std::move(*message);
}

}  // namespace graph::dynamic

#pragma once
// Public header of the graph library (through the generated message headers).
// What the generated message types build on: the reader, the writer and the sizer of
// the ROS 1 serialisation of their fields, and the keeper of their type identities.
// Generated code calls these; an application uses the generated MessageTraits.
//
// Fields are read through one Reader whose first failure sticks: every later read
// does nothing, and the count of a variable array is then 0, so a generated decoder
// reads its fields one after another and asks for the outcome once at the end.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "graph/error/error.hpp"
#include "graph/msgs/message_traits.hpp"
#include "graph/time/time.hpp"

namespace graph::msgs::detail {

// The identity of a generated type, made on the first call for these texts and kept
// until the process ends. The three views must point to static storage (the generated
// type's constants). Any thread; made once per type by its function-local static.
const TypeIdentity& generated_type_identity(std::string_view name, std::string_view md5sum,
                                            std::string_view definition);

// The fixed-size built-ins whose wire form is their in-memory form on a little-endian
// machine: arrays of them are copied in one piece.
template <class T>
inline constexpr bool kPacked =
    std::is_arithmetic_v<T> && !std::is_same_v<T, bool> && std::endian::native == std::endian::little;

// The most elements a variable array of a type that takes no bytes on the wire (one
// without fields) may announce: nothing in the frame bounds them, and each costs memory.
inline constexpr std::size_t kMaxEmptyElements = 65536;

// Reads fields from a payload that it does not own; the first failure sticks.
class Reader {
 public:
  explicit Reader(std::string_view payload) : bytes_(payload) {}

  void read(bool& value);
  void read(std::int8_t& value);
  void read(std::uint8_t& value);
  void read(std::int16_t& value);
  void read(std::uint16_t& value);
  void read(std::int32_t& value);
  void read(std::uint32_t& value);
  void read(std::int64_t& value);
  void read(std::uint64_t& value);
  void read(float& value);
  void read(double& value);
  // A uint32 byte count, then that many bytes, which must be valid UTF-8.
  void read(std::string& value);
  void read(time::Time& value);
  void read(time::Duration& value);

  // A variable array's element count. A count whose elements cannot fit the bytes left
  // (each takes at least `min_element_size` bytes) fails as a short buffer, before
  // anything is allocated; so does one above kMaxEmptyElements of elements that take no
  // bytes at all.
  std::size_t count(std::size_t min_element_size);
  // The next `size` bytes, or null (and the failure) when fewer are left.
  const char* take(std::size_t size);

  bool ok() const noexcept { return !error_; }
  // Success, or the first failure: "failed to fill whole buffer" when the payload ends
  // early, the UTF-8 reason for a string that is not UTF-8 (ErrorKind::protocol).
  Status status() &&;

 private:
  void fail_short();

  std::string_view bytes_;
  std::size_t at_ = 0;
  std::optional<Error> error_;
};

// Appends fields to a buffer, which the caller has reserved (see Sizer).
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void write(bool value) { out_.push_back(static_cast<char>(value ? 1 : 0)); }
  void write(std::int8_t value) { out_.push_back(static_cast<char>(value)); }
  void write(std::uint8_t value) { out_.push_back(static_cast<char>(value)); }
  void write(std::int16_t value) { little_endian(static_cast<std::uint16_t>(value)); }
  void write(std::uint16_t value) { little_endian(value); }
  void write(std::int32_t value) { little_endian(static_cast<std::uint32_t>(value)); }
  void write(std::uint32_t value) { little_endian(value); }
  void write(std::int64_t value) { little_endian(static_cast<std::uint64_t>(value)); }
  void write(std::uint64_t value) { little_endian(value); }
  void write(float value) { little_endian(std::bit_cast<std::uint32_t>(value)); }
  void write(double value) { little_endian(std::bit_cast<std::uint64_t>(value)); }
  void write(const std::string& value);
  void write(time::Time value);
  void write(time::Duration value);

  // A variable array's count; the Sizer has checked that it fits a uint32.
  void count(std::size_t count) { write(static_cast<std::uint32_t>(count)); }
  void bytes(const void* data, std::size_t size) { out_.append(static_cast<const char*>(data), size); }

 private:
  template <class U>
  void little_endian(U value) {
    char bytes[sizeof(U)];
    for (std::size_t i = 0; i < sizeof(U); ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    out_.append(bytes, sizeof(U));
  }

  std::string& out_;
};

// Counts the bytes that a message takes on the wire, and whether every variable
// array's count fits a uint32.
class Sizer {
 public:
  void add(std::size_t bytes) noexcept { size_ += bytes; }
  void add_count(std::size_t count) noexcept {
    size_ += 4;
    if (count > std::numeric_limits<std::uint32_t>::max()) too_large_ = true;
  }
  std::size_t size() const noexcept { return size_; }
  bool too_large() const noexcept { return too_large_; }

 private:
  std::size_t size_ = 0;
  bool too_large_ = false;
};

// What a field's element type takes on the wire at least (for the count check).
template <class T>
constexpr std::size_t min_wire_size() {
  if constexpr (std::is_arithmetic_v<T>) return sizeof(T);
  else if constexpr (std::is_same_v<T, std::string>) return 4;
  else if constexpr (std::is_same_v<T, time::Time> || std::is_same_v<T, time::Duration>) return 8;
  else return MessageTraits<T>::kMinWireSize;
}

template <class T>
constexpr bool is_builtin() {
  return std::is_arithmetic_v<T> || std::is_same_v<T, std::string> || std::is_same_v<T, time::Time> ||
         std::is_same_v<T, time::Duration>;
}

// One field of any generated type: a built-in, a nested message, or an array of them.
template <class T>
void read_field(Reader& in, T& value) {
  if constexpr (is_builtin<T>()) in.read(value);
  else MessageTraits<T>::read(in, value);
}

template <class T, std::size_t N>
void read_field(Reader& in, std::array<T, N>& values) {
  if constexpr (kPacked<T>) {
    if (const char* bytes = in.take(N * sizeof(T)); bytes && N > 0) std::memcpy(values.data(), bytes, N * sizeof(T));
  } else {
    for (auto& value : values) read_field(in, value);
  }
}

template <class T>
void read_field(Reader& in, std::vector<T>& values) {
  const std::size_t count = in.count(min_wire_size<T>());
  if constexpr (kPacked<T> && sizeof(T) == 1) {
    // One allocation and one copy: the vector is made from the bytes themselves.
    if (const char* bytes = in.take(count)) {
      const auto* first = reinterpret_cast<const T*>(bytes);
      values.assign(first, first + count);
    }
  } else if constexpr (kPacked<T>) {
    if (const char* bytes = in.take(count * sizeof(T))) {
      values.resize(count);
      if (count > 0) std::memcpy(values.data(), bytes, count * sizeof(T));
    }
  } else if constexpr (std::is_same_v<T, bool>) {
    values.assign(count, false);
    for (std::size_t i = 0; i < count && in.ok(); ++i) {
      bool value = false;
      in.read(value);
      values[i] = value;
    }
  } else {
    values.clear();
    values.resize(count);
    for (auto& value : values) {
      if (!in.ok()) break;
      read_field(in, value);
    }
  }
}

template <class T>
void write_field(Writer& out, const T& value) {
  if constexpr (is_builtin<T>()) out.write(value);
  else MessageTraits<T>::write(out, value);
}

template <class T, std::size_t N>
void write_field(Writer& out, const std::array<T, N>& values) {
  if constexpr (kPacked<T>) out.bytes(values.data(), N * sizeof(T));
  else
    for (const auto& value : values) write_field(out, value);
}

template <class T>
void write_field(Writer& out, const std::vector<T>& values) {
  out.count(values.size());
  if constexpr (kPacked<T>) {
    if (!values.empty()) out.bytes(values.data(), values.size() * sizeof(T));
  } else {
    for (const auto& value : values) write_field(out, static_cast<const T&>(value));
  }
}

template <class T>
void size_field(Sizer& size, const T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    size.add_count(value.size());
    size.add(value.size());
  } else if constexpr (is_builtin<T>()) {
    size.add(min_wire_size<T>());
  } else {
    MessageTraits<T>::measure(size, value);
  }
}

template <class T, std::size_t N>
void size_field(Sizer& size, const std::array<T, N>& values) {
  if constexpr (is_builtin<T>() && !std::is_same_v<T, std::string>) size.add(N * min_wire_size<T>());
  else
    for (const auto& value : values) size_field(size, value);
}

template <class T>
void size_field(Sizer& size, const std::vector<T>& values) {
  size.add_count(values.size());
  if constexpr (is_builtin<T>() && !std::is_same_v<T, std::string>) size.add(values.size() * min_wire_size<T>());
  else
    for (const auto& value : values) size_field(size, static_cast<const T&>(value));
}

// The steps of decode and encode that every generated type shares: read the fields and
// take the outcome; measure, check the size, reserve and write the whole frame.
template <class M>
Result<M> decode_message(std::string_view payload) {
  Reader in(payload);
  M message;
  MessageTraits<M>::read(in, message);
  if (auto status = std::move(in).status(); !status) return forward_error(status);
  return message;
}

// Fails (ErrorKind::protocol, "message too large for a TCPROS frame") when the payload
// or an array's count would not fit a uint32; `out` is then as it was.
Status check_frame_size(const Sizer& size);

template <class M>
Status encode_message(std::string& out, const M& message) {
  Sizer size;
  MessageTraits<M>::measure(size, message);
  if (auto fits = check_frame_size(size); !fits) return fits;
  out.reserve(out.size() + 4 + size.size());
  Writer writer(out);
  writer.write(static_cast<std::uint32_t>(size.size()));
  MessageTraits<M>::write(writer, message);
  return {};
}

}  // namespace graph::msgs::detail

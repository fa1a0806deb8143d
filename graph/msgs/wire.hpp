#pragma once
// The ROS 1 serialisation of the primitive types: little-endian uint32, strings as a
// uint32 byte count and the bytes, no alignment and no padding. Pure functions, no I/O.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "graph/error/error.hpp"

namespace graph::msgs {

// The text of every read that needs more bytes than the buffer or the connection has.
inline constexpr std::string_view kShortBuffer = "failed to fill whole buffer";

// Appends `value` as 4 little-endian bytes.
void append_u32(std::string& out, std::uint32_t value);
// Appends a string: its byte count as uint32, then its bytes. The caller keeps
// `text` under 4 GiB (message encoders check their total size first).
void append_string(std::string& out, std::string_view text);
// Writes `value` as 4 little-endian bytes at `at` (which must lie inside `out`).
void store_u32(std::string& out, std::size_t at, std::uint32_t value);
// The uint32 held by the first 4 bytes of `bytes` (which must have at least 4).
std::uint32_t load_u32(std::string_view bytes);

// Writes primitives one after another into room already made: the caller has sized the
// buffer from the same fields, so no write checks for growth (encoders of a frame per
// message write many small fields).
class WireWriter {
 public:
  explicit WireWriter(char* at) : at_(at) {}

  // An integer or floating-point value, little-endian.
  template <class T>
  void put(T value) {
    static_assert(std::is_arithmetic_v<T>);
    if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1) {
      using Bits = std::conditional_t<sizeof(T) == 2, std::uint16_t,
                                      std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>;
      value = std::bit_cast<T>(std::byteswap(std::bit_cast<Bits>(value)));
    }
    std::memcpy(at_, &value, sizeof(T));
    at_ += sizeof(T);
  }
  // A string: its byte count as uint32, then its bytes.
  void text(std::string_view text) {
    put(static_cast<std::uint32_t>(text.size()));
    bytes(text.data(), text.size());
  }
  // `size` bytes as they are.
  void bytes(const void* data, std::size_t size) {
    if (size > 0) std::memcpy(at_, data, size);
    at_ += size;
  }

 private:
  char* at_;
};

// Reads primitives one after another from a byte buffer that it does not own.
// Every read fails with kShortBuffer when the rest of the buffer is too short.
class WireReader {
 public:
  explicit WireReader(std::string_view bytes) : bytes_(bytes) {}

  Result<std::uint8_t> u8();
  Result<std::uint32_t> u32();
  // The next `count` bytes, as a view into the buffer.
  Result<std::string_view> take(std::size_t count);
  // A string's bytes (uint32 count, then the bytes), not checked for UTF-8.
  Result<std::string_view> string_bytes();

  // The bytes not read yet.
  std::string_view rest() const { return bytes_.substr(at_); }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

}  // namespace graph::msgs

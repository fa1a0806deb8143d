// The out-of-line steps of the generated types' codecs: those that raise the texts
// shared with the other decoders (msgs/wire, util/utf8), and the identities.
#include "graph/msgs/generated.hpp"

#include <bit>
#include <memory>

#include "graph/msgs/frame.hpp"
#include "graph/msgs/type_identity.hpp"
#include "graph/msgs/wire.hpp"
#include "graph/util/utf8.hpp"

namespace graph::msgs::detail {

// Each call allocates a new object, with no lookup by name, so a caller must keep the reference it
// gets instead of asking again.
const TypeIdentity& generated_type_identity(std::string_view name, std::string_view md5sum,
                                            std::string_view definition) {
  // Released never: the node holds identities for as long as a subscription lives,
  // which can be until the process ends.
  return *new TypeIdentity{name, md5sum, definition};
}

namespace {

// Starts at the last byte and shifts, so the result depends on neither the host's byte order nor
// the alignment of `bytes`: 34 12 (hex) gives 0x12, then 0x1234.
template <class U>
U load_little_endian(const char* bytes) {
  U value = 0;
  // The cast to uint8_t stops a negative char from sign-extending over the bytes gathered so far.
  for (std::size_t i = sizeof(U); i-- > 0;) value = static_cast<U>((value << 8) | static_cast<std::uint8_t>(bytes[i]));
  return value;
}

}  // namespace

// Keeps an error that is already set, so status() reports the first cause.
void Reader::fail_short() {
  if (!error_) error_.emplace(ErrorKind::protocol, std::string(kShortBuffer));
}

const char* Reader::take(std::size_t size) {
  if (error_) return nullptr;
  // at_ never passes the end, so the subtraction cannot wrap, whereas at_ + size could. On failure
  // at_ stays put.
  if (bytes_.size() - at_ < size) {
    fail_short();
    return nullptr;
  }
  const char* bytes = bytes_.data() + at_;
  at_ += size;
  return bytes;
}

// Dividing the bytes left avoids a product that could overflow: with 10 left and elements of at
// least 4, a count of 2 passes and 3 fails.
std::size_t Reader::count(std::size_t min_element_size) {
  std::uint32_t count = 0;
  read(count);
  if (error_) return 0;
  // Elements that take no bytes at all (a type without fields) cannot be bounded by
  // the frame; they are bounded by a count of their own.
  const bool fits =
      min_element_size == 0 ? count <= kMaxEmptyElements : count <= (bytes_.size() - at_) / min_element_size;
  if (!fits) {
    fail_short();
    return 0;
  }
  return count;
}

// Any non-zero byte reads as true; on failure `value` keeps what it held, as in the other scalar
// reads.
void Reader::read(bool& value) {
  if (const char* bytes = take(1)) value = bytes[0] != 0;
}
void Reader::read(std::int8_t& value) {
  if (const char* bytes = take(1)) value = static_cast<std::int8_t>(bytes[0]);
}
void Reader::read(std::uint8_t& value) {
  if (const char* bytes = take(1)) value = static_cast<std::uint8_t>(bytes[0]);
}
void Reader::read(std::int16_t& value) {
  if (const char* bytes = take(2)) value = static_cast<std::int16_t>(load_little_endian<std::uint16_t>(bytes));
}
void Reader::read(std::uint16_t& value) {
  if (const char* bytes = take(2)) value = load_little_endian<std::uint16_t>(bytes);
}
void Reader::read(std::int32_t& value) {
  if (const char* bytes = take(4)) value = static_cast<std::int32_t>(load_little_endian<std::uint32_t>(bytes));
}
void Reader::read(std::uint32_t& value) {
  if (const char* bytes = take(4)) value = load_little_endian<std::uint32_t>(bytes);
}
void Reader::read(std::int64_t& value) {
  if (const char* bytes = take(8)) value = static_cast<std::int64_t>(load_little_endian<std::uint64_t>(bytes));
}
void Reader::read(std::uint64_t& value) {
  if (const char* bytes = take(8)) value = load_little_endian<std::uint64_t>(bytes);
}
void Reader::read(float& value) {
  if (const char* bytes = take(4)) value = std::bit_cast<float>(load_little_endian<std::uint32_t>(bytes));
}
void Reader::read(double& value) {
  if (const char* bytes = take(8)) value = std::bit_cast<double>(load_little_endian<std::uint64_t>(bytes));
}

// If the length cannot be read, size stays 0, but take() still returns null because the error is
// set. `value` changes only once the bytes have passed the UTF-8 check.
void Reader::read(std::string& value) {
  std::uint32_t size = 0;
  read(size);
  const char* bytes = take(size);
  if (!bytes) return;
  const std::string_view text(bytes, size);
  if (auto reason = util::utf8_error(text)) {
    error_.emplace(ErrorKind::protocol, std::move(*reason));
    return;
  }
  value.assign(text);
}

// A payload that ends between the two leaves sec updated and nsec as it was.
void Reader::read(time::Time& value) {
  read(value.sec);
  read(value.nsec);
}

void Reader::read(time::Duration& value) {
  read(value.sec);
  read(value.nsec);
}

// Moves the error out, so call it once, after the last read.
Status Reader::status() && {
  if (error_) return fail(std::move(*error_));
  return {};
}

// The prefix counts bytes, not characters; UTF-8 is not checked here.
void Writer::write(const std::string& value) {
  count(value.size());
  out_.append(value);
}

void Writer::write(time::Time value) {
  write(value.sec);
  write(value.nsec);
}

void Writer::write(time::Duration value) {
  write(value.sec);
  write(value.nsec);
}

// too_large() is tested separately because elements without fields add nothing to size(): an
// oversized array of them still measures 4 bytes.
Status check_frame_size(const Sizer& size) {
  if (size.too_large() || size.size() > kMaxPayload) return fail(ErrorKind::protocol, std::string(kPayloadTooLarge));
  return {};
}

}  // namespace graph::msgs::detail

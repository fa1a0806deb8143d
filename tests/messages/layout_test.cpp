// Generated message types: the bytes of the wire format, laid out by hand for a few
// small types; the constants; the fixture package's every built-in and array kind; and
// the type identity that subscribe sends.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

#include "diagnostic_msgs/DiagnosticStatus.hpp"
#include "geometry_msgs/Twist.hpp"
#include "graph/msgs/type_identity.hpp"
#include "graph/msgs/wire.hpp"
#include "graph_test_msgs/Everything.hpp"
#include "graph_test_msgs/Nothings.hpp"
#include "sensor_msgs/Image.hpp"
#include "sensor_msgs/JointState.hpp"
#include "sensor_msgs/PointField.hpp"
#include "std_msgs/Header.hpp"
#include "std_msgs/String.hpp"
#include "visualization_msgs/Marker.hpp"

namespace graph::test {
namespace {

// Builds the expected integers and also the counts in front of strings and arrays.
std::string u32(std::uint32_t v) {
  std::string out;
  msgs::append_u32(out, v);
  return out;
}
// An empty text still yields four zero bytes, which is how the empty frame_id of a default Header
// appears.
std::string str(std::string_view text) { return u32(static_cast<std::uint32_t>(text.size())) + std::string(text); }
// Shifts the bits out lowest byte first, so the result is little-endian whatever the host's byte
// order. 1.0 is 0x3FF0000000000000 and becomes six zero bytes, then F0, then 3F.
std::string f64(double v) {
  std::string out(8, '\0');
  const auto bits = std::bit_cast<std::uint64_t>(v);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
  return out;
}

// Encodes the message and cuts off the four-byte frame length, leaving the fields alone. The check
// is an EXPECT because gtest's ASSERT macros return without a value and do not compile in a
// function that returns a string.
template <class M>
std::string payload_of(const M& message) {
  std::string frame;
  EXPECT_TRUE(msgs::MessageTraits<M>::encode(frame, message).has_value());
  return frame.substr(4);
}

TEST(GeneratedLayout, FieldsInDefinitionOrderLittleEndianNoPadding) {
  struct Case {
    const char* what;
    std::string actual;
    std::string expected;
  };
  // Nested messages are written in place without a count, so Twist is just 6 * 8 = 48 bytes.
  // Arrays without elements still write their count, hence the two zeros that end JointState. In
  // DiagnosticStatus the length of "n" starts right after the single level byte, which is where
  // padding would show.
  const Case cases[] = {
      {"Header: seq, stamp sec and nsec, frame_id", payload_of(std_msgs::Header{7, time::Time{0x01020304, 5}, "map"}),
       u32(7) + u32(0x01020304) + u32(5) + str("map")},
      {"Twist: linear then angular, x y z each", payload_of(geometry_msgs::Twist{{1, 2, 3}, {-1, 0.5, 0}}),
       f64(1) + f64(2) + f64(3) + f64(-1) + f64(0.5) + f64(0)},
      {"JointState: string[] as count then strings, float64[] as count then values",
       payload_of(sensor_msgs::JointState{std_msgs::Header{}, {"a", "bc"}, {0.25}, {}, {}}),
       u32(0) + u32(0) + u32(0) + str("") + u32(2) + str("a") + str("bc") + u32(1) + f64(0.25) + u32(0) + u32(0)},
      {"DiagnosticStatus: byte level, three strings, KeyValue[]",
       payload_of(diagnostic_msgs::DiagnosticStatus{2, "n", "m", "h", {{"k", "v"}}}),
       std::string("\x02", 1) + str("n") + str("m") + str("h") + u32(1) + str("k") + str("v")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.actual, c.expected);
  }
}

// The static_asserts are settled while compiling, so a wrong constant stops the build instead of
// failing a run.
TEST(GeneratedLayout, ConstantsAreStaticMembersOfTheirTypes) {
  static_assert(std::is_same_v<decltype(sensor_msgs::PointField::FLOAT32), const std::uint8_t>);
  static_assert(sensor_msgs::PointField::FLOAT32 == 7 && sensor_msgs::PointField::INT8 == 1);
  // The definition's byte type is signed in C++, so its constants are int8_t, while PointField's
  // are uint8_t.
  static_assert(std::is_same_v<decltype(diagnostic_msgs::DiagnosticStatus::WARN), const std::int8_t>);
  static_assert(diagnostic_msgs::DiagnosticStatus::STALE == 3);
  static_assert(visualization_msgs::Marker::DELETEALL == 3);
  using graph_test_msgs::Everything;
  static_assert(Everything::I8_LOWEST == -128);
  static_assert(Everything::U64_HIGHEST == std::numeric_limits<std::uint64_t>::max());
  static_assert(Everything::I64_LOWEST == std::numeric_limits<std::int64_t>::min());
  // Both values are exact in binary, so comparing with == is sound.
  static_assert(Everything::RATIO == 0.25 && Everything::HALF == -0.5f);
  static_assert(std::is_same_v<decltype(Everything::HALF), const float>);
  static_assert(Everything::YES);
  static_assert(std::is_same_v<decltype(Everything::GREETING), const std::string_view>);
  // A string constant takes the rest of its line: the quotes and the # belong to the value, and no
  // comment starts there.
  EXPECT_EQ(Everything::GREETING, "hello \"world\" # all of it");
}

TEST(GeneratedLayout, FieldTypesAreTheOnesAUserLooksFor) {
  using graph_test_msgs::Everything;
  // Used only inside decltype, which never evaluates it, so the field values do not matter.
  Everything m;
  // The old names differ in sign: byte is signed, char is unsigned.
  static_assert(std::is_same_v<decltype(m.old_byte), std::int8_t>);
  static_assert(std::is_same_v<decltype(m.old_char), std::uint8_t>);
  static_assert(std::is_same_v<decltype(m.stamp), time::Time>);
  static_assert(std::is_same_v<decltype(m.span), time::Duration>);
  // An array with a length in its definition becomes std::array; one without becomes std::vector.
  static_assert(std::is_same_v<decltype(m.fixed_u32s), std::array<std::uint32_t, 4>>);
  static_assert(std::is_same_v<decltype(m.f32s), std::vector<float>>);
  static_assert(std::is_same_v<decltype(m.inners), std::array<graph_test_msgs::Inner, 2>>);
  static_assert(std::is_same_v<decltype(m.header), std_msgs::Header>);
  // A C++ keyword as a field name gets a trailing underscore.
  static_assert(std::is_same_v<decltype(m.delete_), std::int32_t>);
  static_assert(std::is_same_v<decltype(sensor_msgs::Image{}.data), std::vector<std::uint8_t>>);
}

// Values sit at the limits or beyond the range of the other signedness, such as 200 for u8 and
// 60000 for u16, so a field read with the wrong sign or width comes back different. No float is
// NaN, because NaN would make the final == fail.
TEST(GeneratedLayout, EveryBuiltinAndArrayKindRoundTrips) {
  graph_test_msgs::Everything m;
  m.flag = true;
  m.i8 = -8;
  m.u8 = 200;
  m.old_byte = -1;
  m.old_char = 'x';
  m.i16 = -16000;
  m.u16 = 60000;
  m.i32 = -2'000'000'000;
  m.u32 = 4'000'000'000u;
  m.i64 = std::numeric_limits<std::int64_t>::min();
  m.u64 = std::numeric_limits<std::uint64_t>::max();
  m.f32 = 3.25f;
  m.f64 = -1e-300;
  m.text = "t\xC3\xA9xt";
  m.stamp = {12, 34};
  // Both parts are negative, which a stamp's unsigned parts could not carry.
  m.span = {-1, -500};
  m.flags = {true, false, true, true};
  m.fixed_flags = {false, true, false};
  m.i16s = {-1, 2, -3};
  m.fixed_u32s = {1, 2, 3, 4};
  m.f32s = {0.5f, -0.25f};
  m.fixed_f64s = {1.0, 2.0};
  m.texts = {"", "one", "two"};
  m.fixed_texts = {"a", ""};
  m.stamps = {{1, 2}, {3, 4}};
  m.spans = {time::Duration{5, 6}, time::Duration{-7, -8}};
  m.header = {1, {2, 3}, "h"};
  m.headers = {{4, {5, 6}, "x"}, {7, {8, 9}, ""}};
  // The two elements are filled in different fields, so swapping them or reading one twice would
  // show.
  m.inners[0].bytes = {1, 2, 3};
  m.inners[1].chars = {'a', 'b', 'c'};
  m.inners[1].b = -5;
  // Elements 0 and 1 stay at their defaults while element 2 holds 1000 bytes: the decoder has to
  // find each start from the contents before it, not from a fixed element size.
  m.more_inners.resize(3);
  m.more_inners[2].bytes.assign(1000, 9);
  m.delete_ = 99;
  std::string frame;
  ASSERT_TRUE(msgs::MessageTraits<graph_test_msgs::Everything>::encode(frame, m).has_value());
  // The decoder takes the payload alone, so the view skips the four-byte frame length without
  // copying.
  auto decoded = msgs::MessageTraits<graph_test_msgs::Everything>::decode(std::string_view(frame).substr(4));
  ASSERT_TRUE(decoded.has_value()) << decoded.error().chain();
  EXPECT_TRUE(*decoded == m);
  // The bool array as bytes 0/1, each on its own: count 4, then 1 0 1 1.
  const std::string flags = u32(4) + std::string("\x01\x00\x01\x01", 4) + std::string("\x00\x01\x00", 3);
  // A round trip alone would also pass if encoder and decoder shared a wrong layout, so the bytes
  // are looked up too. The three fixed_flags follow directly, with no count, since their number is
  // part of the type.
  EXPECT_NE(frame.find(flags), std::string::npos);
}

TEST(GeneratedLayout, ArraysOfTypesWithoutFieldsRoundTripWithinTheirBound) {
  graph_test_msgs::Nothings m;
  m.items.resize(3);
  std::string frame;
  ASSERT_TRUE(msgs::MessageTraits<graph_test_msgs::Nothings>::encode(frame, m).has_value());
  // The frame length is 4 because the payload is only the count of 3; the elements add nothing.
  EXPECT_EQ(frame, u32(4) + u32(3));
  auto decoded = msgs::MessageTraits<graph_test_msgs::Nothings>::decode(std::string_view(frame).substr(4));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->items.size(), 3u);
}

// The definition must carry the text of the types it uses, after a MSG: line for each. The
// expected ending keeps comments, trailing spaces and the last newline exactly as they stand.
TEST(GeneratedIdentity, TypeGivesTheGeneratedConstants) {
  using Traits = msgs::MessageTraits<sensor_msgs::JointState>;
  // Held by reference because the address is compared below; a copy would have its own address.
  const msgs::TypeIdentity& identity = Traits::type();
  EXPECT_EQ(identity.name, "sensor_msgs/JointState");
  EXPECT_EQ(identity.md5sum, Traits::kMd5Sum);
  EXPECT_EQ(identity.definition, Traits::definition());
  EXPECT_TRUE(
      identity.definition.ends_with("MSG: std_msgs/Header\n# Standard metadata for higher-level stamped data "
                                    "types.\n# This is generally used to communicate timestamped data \n# in a "
                                    "particular coordinate frame.\n# \n# sequence ID: consecutively increasing "
                                    "ID \nuint32 seq\n#Two-integer timestamp that is expressed as:\n# * "
                                    "stamp.sec: seconds (stamp_secs) since epoch (in Python the variable is "
                                    "called 'secs')\n# * stamp.nsec: nanoseconds since stamp_secs (in Python "
                                    "the variable is called 'nsecs')\n# time-handling sugar is provided by the "
                                    "client library\ntime stamp\n#Frame this data is associated with\nstring "
                                    "frame_id\n"));
  // One identity per type, the same object every time.
  EXPECT_EQ(&identity, &Traits::type());
  // std_msgs/String generated equals the library's own String in what peers see.
  const msgs::TypeIdentity& string_type = msgs::MessageTraits<std_msgs::String>::type();
  // Name, checksum and definition are compared one by one, so that a failure tells which of them
  // differs.
  EXPECT_EQ(string_type.name, msgs::kStdStringType.name);
  EXPECT_EQ(string_type.md5sum, msgs::kStdStringType.md5sum);
  EXPECT_EQ(string_type.definition, msgs::kStdStringType.definition);
}

}  // namespace
}  // namespace graph::test

/*
 * Checks the layout-driven message tree against its wire bytes in both directions. Payloads built
 * by hand are decoded into a Message, read by field name and encoded again, and must come out byte
 * for byte the same. Other tests use malformed definitions, cut or oversized payloads and values
 * of the wrong type, and pin the error as well as the failure. A payload carries no field names,
 * so every_payload must follow the field order of kEveryText exactly.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "graph/dynamic/decode.hpp"
#include "graph/dynamic/encode.hpp"
#include "graph/msgs/string_codec.hpp"
#include "tests/dynamic/test_layouts.hpp"
#include "tests/tcpros/bytes.hpp"

namespace graph::dynamic {
namespace {

using tcpros::test::str;
using tcpros::test::u32;
using test::kEveryText;
using test::layout_of;

// Little-endian bytes of any number, as the wire has them on the hosts we build for.
template <class T>
std::string le(T value) {
  // sizeof(T) sets the width, so callers name T where a literal would be too wide:
  // le<std::int8_t>(-8) gives one byte, while le(-8) would give the four of an int.
  std::string out(sizeof(T), '\0');
  std::memcpy(out.data(), &value, sizeof(T));
  return out;
}

// Joins the numbers with no count in front, so it serves both kinds of array: a variable one needs
// u32(n) before it, a fixed one takes it as it is.
template <class T>
std::string les(std::initializer_list<T> values) {
  std::string out;
  for (T v : values) out += le(v);
  return out;
}

// An empty label gives the shortest t/Point: 8 + 8 for the coordinates and 4 for the label's
// length, the 20 bytes that the layout test expects as min_wire_size.
std::string point(double x, double y, std::string_view label) { return le(x) + le(y) + str(label); }

// A t/Every payload with every field set to something that is not its zero.
std::string every_payload() {
  std::string p;
  p += "\x01";                    // b
  p += le<std::int8_t>(-8);       // i8
  p += le<std::uint8_t>(200);     // u8
  p += le<std::int8_t>(-1);       // by
  p += le<std::uint8_t>(65);      // ch
  p += le<std::int16_t>(-30000);  // i16
  p += le<std::uint16_t>(60000);  // u16
  p += le<std::int32_t>(std::numeric_limits<std::int32_t>::min());
  p += le<std::uint32_t>(4000000000u);
  p += le<std::int64_t>(-1234567890123456789);
  p += le<std::uint64_t>(std::numeric_limits<std::uint64_t>::max());
  p += le(1.5f);
  p += le(-2.25e100);
  p += str("gr\xC3\xBC\xC3\x9F \xE2\x9C\x93");         // s
  p += u32(1700000000) + u32(999999999);               // t
  p += le<std::int32_t>(-5) + le<std::int32_t>(-500);  // d
  // The explicit length 3 keeps the zero byte. Made from the bare literal, the string would end
  // before it and hold one bool where the count says three.
  p += u32(3) + std::string("\x01\x00\x01", 3);        // bs
  p += u32(2) + les<std::int8_t>({-128, 127});
  p += u32(4) + std::string("\x00\xFF\x10\x20", 4);
  p += u32(2) + les<std::int16_t>({-1, 2});
  p += u32(1) + les<std::uint16_t>({65535});
  p += u32(2) + les<std::int32_t>({-7, 7});
  p += u32(1) + les<std::uint32_t>({42});
  p += u32(1) + les<std::int64_t>({-9});
  p += u32(2) + les<std::uint64_t>({1, 2});
  // -0.0f compares equal to 0.0f, so only the byte comparison after encoding again can tell
  // whether its sign bit survived.
  p += u32(2) + les<float>({0.5f, -0.0f});
  p += u32(1) + les<double>({std::numeric_limits<double>::infinity()});
  p += u32(3) + str("") + str("a") + str("\xE2\x82\xAC");  // ss
  p += u32(1) + u32(1) + u32(2);                           // ts
  p += u32(2) + les<std::int32_t>({-1, 0, 3, 4});          // ds
  // A fixed array has no count on the wire, since its length stands in the definition. A count
  // here would shift everything after it.
  p += std::string("\x07\x08\x09", 3);                     // u8x3
  p += les<double>({1.0, 2.0});                            // f64x2
  p += str("x") + str("yz");                               // sx2
  p += std::string("\x00\x01", 2);                         // bx2
  p += point(1, 2, "p");                                   // p
  p += u32(2) + point(3, 4, "") + point(5, 6, "q");        // ps
  p += point(7, 8, "r") + point(9, 10, "s");               // px2
  // e: no bytes; es: two empty messages
  p += u32(2);
  return p;
}

// std::get throws when the value holds another type, so each use also checks that the decoder
// chose exactly T. The reference points into the message, which must outlive it.
template <class T>
const T& field(const Message& message, std::string_view name) {
  const Value* value = message.find(name);
  EXPECT_NE(value, nullptr) << name;
  return std::get<T>(*value);
}

// An Array holds one vector of its element type, not a Value per element, hence the two steps:
// first to the Array, then to the vector of T.
template <class T>
const std::vector<T>& items(const Message& message, std::string_view name) {
  return std::get<std::vector<T>>(field<Array>(message, name).items);
}

TEST(DynamicLayout, FieldsConstantsAndSizes) {
  auto layout = layout_of("t/Every", kEveryText);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->type, "t/Every");
  ASSERT_EQ(layout->fields.size(), 39u);
  EXPECT_EQ(layout->fields[3].name, "by");
  // byte is read as int8 and char as uint8, so char is unsigned here whatever the host's C++ char
  // is.
  EXPECT_EQ(layout->fields[3].type.primitive, Primitive::int8);
  EXPECT_EQ(layout->fields[4].type.primitive, Primitive::uint8);
  const auto& px2 = layout->fields[*layout->field_index("px2")].type;
  EXPECT_EQ(px2.arity, Arity::fixed);
  EXPECT_EQ(px2.length, 2u);
  ASSERT_NE(px2.message, nullptr);
  EXPECT_EQ(px2.message->type, "t/Point");
  EXPECT_EQ(px2.message->min_wire_size, 20u);
  ASSERT_EQ(layout->constants.size(), 2u);
  EXPECT_EQ(layout->constants[0].name, "LOW");
  EXPECT_EQ(layout->constants[0].text, "1");
  EXPECT_EQ(layout->constants[1].type, Primitive::string);
  EXPECT_EQ(layout->constants[1].text, "every one");
}

TEST(DynamicLayout, BadTextsFailAsTheDefinitionReaderSays) {
  EXPECT_FALSE(layout_from_full_text("t/A", "flaot32 x\n").has_value());
  EXPECT_FALSE(layout_from_full_text("t/A", "B b\n").has_value());  // t/B is not defined
  // t/A holds t/B, which holds t/A again: following the nesting would never end, so the definition
  // itself has to be refused.
  auto cycle = layout_from_full_text("t/A", "B b\n" + test::kSeparator + "MSG: t/B\nA a\n");
  ASSERT_FALSE(cycle.has_value());
  EXPECT_EQ(cycle.error().kind(), ErrorKind::definition);
  // Fixed arrays multiply: 100 × 100 × 100 messages of no bytes at all.
  auto huge = layout_from_full_text("t/A", "B[100] b\n" + test::kSeparator + "MSG: t/B\nC[100] c\n" + test::kSeparator +
                                               "MSG: t/C\nD[100] d\n" + test::kSeparator + "MSG: t/D\n");
  // These million t/D messages take no bytes, so no payload size could bound them. The layout is
  // refused, and no message of it can be built.
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error(), Error(ErrorKind::definition, std::string(kTooManyZeroValues)));
  // A chain of types, each holding the next: 100 levels below the top are the most.
  const auto chain = [](int levels) {
    // t/A holds T1, T1 holds T2, and so on until the last type ends in an int8. chain(2) gives
    // t/A, t/T1 and t/T2, two levels below the top, so 101 is the first depth to fail.
    std::string text = "T1 next\n";
    for (int i = 1; i <= levels; ++i)
      text += test::kSeparator + "MSG: t/T" + std::to_string(i) + "\n" +
              (i < levels ? "T" + std::to_string(i + 1) + " next\n" : "int8 end\n");
    return text;
  };
  EXPECT_TRUE(layout_from_full_text("t/A", chain(100)).has_value());
  auto deep = layout_from_full_text("t/A", chain(101));
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error(), Error(ErrorKind::definition, std::string(kTooDeep)));
  // A fixed array of primitives is one buffer.
  EXPECT_TRUE(layout_from_full_text("t/A", "uint8[1000000] pixels\n").has_value());
}

TEST(DynamicDecode, EveryBuiltInAloneAndInArrays) {
  auto layout = layout_of("t/Every", kEveryText);
  ASSERT_TRUE(layout);
  const std::string payload = every_payload();
  auto message = decode(layout, payload);
  ASSERT_TRUE(message.has_value()) << message.error().chain();
  const Message& m = *message;
  EXPECT_EQ(m.type(), "t/Every");
  EXPECT_EQ(field<bool>(m, "b"), true);
  EXPECT_EQ(field<std::int8_t>(m, "i8"), -8);
  EXPECT_EQ(field<std::uint8_t>(m, "u8"), 200);
  EXPECT_EQ(field<std::int8_t>(m, "by"), -1);
  EXPECT_EQ(field<std::uint8_t>(m, "ch"), 65);
  EXPECT_EQ(field<std::int16_t>(m, "i16"), -30000);
  EXPECT_EQ(field<std::uint16_t>(m, "u16"), 60000);
  EXPECT_EQ(field<std::int32_t>(m, "i32"), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(field<std::uint32_t>(m, "u32"), 4000000000u);
  EXPECT_EQ(field<std::int64_t>(m, "i64"), -1234567890123456789);
  EXPECT_EQ(field<std::uint64_t>(m, "u64"), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(field<float>(m, "f32"), 1.5f);
  EXPECT_EQ(field<double>(m, "f64"), -2.25e100);
  EXPECT_EQ(field<std::string>(m, "s"), "gr\xC3\xBC\xC3\x9F \xE2\x9C\x93");
  EXPECT_EQ(field<time::Time>(m, "t").sec, 1700000000u);
  EXPECT_EQ(field<time::Time>(m, "t").nsec, 999999999u);
  EXPECT_EQ(field<time::Duration>(m, "d").sec, -5);
  EXPECT_EQ(field<time::Duration>(m, "d").nsec, -500);
  EXPECT_EQ(items<bool>(m, "bs"), (std::vector<bool>{true, false, true}));
  EXPECT_EQ(items<std::int8_t>(m, "i8s"), (std::vector<std::int8_t>{-128, 127}));
  EXPECT_EQ(items<std::uint8_t>(m, "u8s"), (std::vector<std::uint8_t>{0, 255, 16, 32}));
  EXPECT_EQ(items<std::int16_t>(m, "i16s"), (std::vector<std::int16_t>{-1, 2}));
  EXPECT_EQ(items<std::uint64_t>(m, "u64s"), (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(items<std::string>(m, "ss"), (std::vector<std::string>{"", "a", "\xE2\x82\xAC"}));
  ASSERT_EQ(items<time::Duration>(m, "ds").size(), 2u);
  EXPECT_EQ(items<time::Duration>(m, "ds")[1].sec, 3);
  EXPECT_EQ(items<std::uint8_t>(m, "u8x3"), (std::vector<std::uint8_t>{7, 8, 9}));
  EXPECT_EQ(items<std::string>(m, "sx2"), (std::vector<std::string>{"x", "yz"}));
  EXPECT_EQ(items<bool>(m, "bx2"), (std::vector<bool>{false, true}));
  const Message& p = field<Message>(m, "p");
  EXPECT_EQ(p.type(), "t/Point");
  EXPECT_EQ(p.name(2), "label");
  EXPECT_EQ(field<double>(p, "y"), 2.0);
  const auto& ps = items<Message>(m, "ps");
  ASSERT_EQ(ps.size(), 2u);
  EXPECT_EQ(field<std::string>(ps[1], "label"), "q");
  EXPECT_EQ(field<double>(items<Message>(m, "px2")[1], "x"), 9.0);
  EXPECT_EQ(field<Message>(m, "e").size(), 0u);
  EXPECT_EQ(items<Message>(m, "es").size(), 2u);

  // Encoding again also covers the fields not read by name above, such as u16s, f32s and ts.
  auto again = encode(*message);
  ASSERT_TRUE(again.has_value()) << again.error().chain();
  EXPECT_EQ(*again, payload);
}

TEST(DynamicDecode, ZeroMessageEncodesToTheShortestPayload) {
  auto layout = layout_of("t/Every", kEveryText);
  ASSERT_TRUE(layout);
  auto payload = encode(Message(layout));
  ASSERT_TRUE(payload.has_value()) << payload.error().chain();
  // The zero message takes 218 bytes: 65 for the single built-ins, 14 × 4 = 56 for the counts of
  // their variable arrays, 29 for their fixed arrays, and 20 + 4 + 40 + 0 + 4 = 68 for p, ps, px2,
  // e and es.
  EXPECT_EQ(payload->size(), layout->min_wire_size);
  auto back = decode(layout, *payload);
  ASSERT_TRUE(back.has_value()) << back.error().chain();
  // Fixed arrays keep their full number of elements even in a zero message: two empty strings
  // here, two zero points below.
  EXPECT_EQ(items<std::string>(*back, "sx2"), (std::vector<std::string>{"", ""}));
  EXPECT_EQ(items<Message>(*back, "px2").size(), 2u);
}

TEST(DynamicDecode, EveryShorterPayloadFailsToFillTheBuffer) {
  auto layout = layout_of("t/Every", kEveryText);
  ASSERT_TRUE(layout);
  const std::string payload = every_payload();
  // The payload ends with the count of es, so even the longest prefix, one byte short, cuts a
  // number that must be read. Cuts inside a string must be reported as missing bytes too, not as
  // bad UTF-8.
  for (std::size_t size = 0; size < payload.size(); ++size) {
    auto message = decode(layout, std::string_view(payload).substr(0, size));
    ASSERT_FALSE(message.has_value()) << size;
    EXPECT_EQ(message.error(), Error(ErrorKind::protocol, "failed to fill whole buffer")) << size;
  }
}

// The error kind is protocol in all cases, so only the text is listed; what labels the case when a
// check fails.
struct BadCase {
  const char* what;
  std::string text;  // the definition of t/Bad
  std::string payload;
  std::string error;
};

TEST(DynamicDecode, BadPayloads) {
  // Read as a count this is 4294967295. Reserving room for that many elements on the word of a few
  // bytes would exhaust memory, so the count must be weighed against the bytes left.
  const std::string huge = u32(0xFFFFFFFF);
  // Elements of no bytes escape that comparison and need a limit of their own, which counts nested
  // values too: 1000 elements of t/F fit in 1004 bytes, yet hold 1000 × 1000 = 1,000,000 empty
  // messages. The index in a UTF-8 error counts from the start of the string, not of the payload:
  // the bad byte of "ok\xFF" is at 2.
  const BadCase cases[] = {
      {"byte array beyond the payload", "uint8[] data", huge + "abc", "failed to fill whole buffer"},
      {"float array beyond the payload", "float64[] data", u32(2) + le(1.0), "failed to fill whole buffer"},
      {"string array beyond the payload", "string[] data", huge + str("a"), "failed to fill whole buffer"},
      {"more empty messages than the payload may make", "E[] e\n" + test::kSeparator + "MSG: t/E\n", huge,
       std::string(kTooManyValues)},
      {"small elements each holding many empty ones",
       "F[] f\n" + test::kSeparator + "MSG: t/F\nuint8 a\nE[1000] e\n" + test::kSeparator + "MSG: t/E\n",
       u32(1000) + std::string(1000, 'x'), std::string(kTooManyValues)},
      {"string beyond the payload", "string s", huge + "x", "failed to fill whole buffer"},
      {"nested string not UTF-8", "P p\n" + test::kSeparator + "MSG: t/P\nint8 a\nstring s\n", "\x01" + str("ok\xFF"),
       "invalid utf-8 sequence of 1 bytes from index 2"},
      {"string array element cut inside a sequence", "string[] s", u32(2) + str("a") + str("b\xE2\x82"),
       "incomplete utf-8 byte sequence from index 1"},
      {"fixed array cut short", "int32[3] v", les<std::int32_t>({1, 2}), "failed to fill whole buffer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto layout = layout_of("t/Bad", c.text);
    ASSERT_TRUE(layout);
    auto message = decode(layout, c.payload);
    ASSERT_FALSE(message.has_value());
    EXPECT_EQ(message.error(), Error(ErrorKind::protocol, c.error));
  }
}

TEST(DynamicDecode, StringFailsAndSucceedsAsTheStringDecoder) {
  auto layout = layout_of("t/S", "string data\n");
  ASSERT_TRUE(layout);
  // No expected results are written here: decode_string_message is the reference, and both
  // decoders must agree on value or error. The payloads cover missing and cut counts, too few
  // bytes, trailing bytes, and broken and whole UTF-8.
  const std::string payloads[] = {"",
                                  u32(0),
                                  "\x05\x00",
                                  u32(10) + "hello",
                                  str("hello") + "trailing",
                                  str("\xFF"),
                                  str("ab\xE2\x82"),
                                  str("\xC3\xBC")};
  for (const auto& payload : payloads) {
    auto ours = decode(layout, payload);
    auto reference = msgs::decode_string_message(payload);
    ASSERT_EQ(ours.has_value(), reference.has_value()) << payload;
    if (ours) EXPECT_EQ(field<std::string>(*ours, "data"), *reference);
    else EXPECT_EQ(ours.error(), reference.error());
  }
}

struct MisfitCase {
  const char* what;
  std::string field;
  Value value;
  std::string error;
};

TEST(DynamicEncode, ValuesNotOfTheirFieldsTypeNameTheField) {
  auto layout = layout_of("t/Every", kEveryText);
  ASSERT_TRUE(layout);
  // Taken from inside t/Every's layout, so that wrong_point passes as a t/Point and the encoder
  // goes on into it to find the bad x instead of stopping at p.
  const auto point_layout = nested_layout(layout->fields[*layout->field_index("p")].type, layout);
  Message wrong_point(point_layout);
  // Storing a value does not check it against its field; the misfit stays in the tree until encode
  // meets it.
  wrong_point[0] = Value(std::string("one"));
  // The int32 array for i16s is empty, so its element type must be checked even with no element to
  // look at. In ps the first point is good, which makes the error carry index 1.
  const MisfitCase cases[] = {
      {"string for a float64", "f64", Value(std::string("abc")), "f64: expected a float64, got a string"},
      {"int32 for a uint32", "u32", Value(std::int32_t{1}), "u32: expected a uint32, got a int32"},
      {"single for an array", "u8s", Value(std::uint8_t{1}), "u8s: expected a uint8[], got a uint8"},
      {"wrong element type", "i16s", Value(Array{std::vector<std::int32_t>{}}),
       "i16s: expected a int16[], got an array of int32"},
      {"fixed array too short", "f64x2", Value(Array{std::vector<double>{1.0}}), "f64x2: expected 2 elements, got 1"},
      {"nested field", "p", Value(wrong_point), "p.x: expected a float64, got a string"},
      {"array element's field", "ps", Value(Array{std::vector<Message>{Message(point_layout), wrong_point}}),
       "ps[1].x: expected a float64, got a string"},
      {"message of another type", "p", Value(Message(layout)), "p: expected a t/Point, got a message"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh zero message for each case keeps the tested misfit the only one, so the error cannot
    // name another field.
    Message message(layout);
    *message.find(c.field) = c.value;
    auto payload = encode(message);
    ASSERT_FALSE(payload.has_value());
    EXPECT_EQ(payload.error(), Error(ErrorKind::protocol, c.error));
    // A failed append_frame must leave the buffer as it was, with no half-written length or
    // payload after the bytes already there.
    std::string frame = "kept";
    EXPECT_FALSE(append_frame(frame, message).has_value());
    EXPECT_EQ(frame, "kept");
  }
}

TEST(DynamicEncode, FrameCarriesTheLength) {
  auto layout = layout_of("t/S", "string data\n");
  ASSERT_TRUE(layout);
  Message message(layout);
  message[0] = Value(std::string("hello"));
  std::string frame;
  ASSERT_TRUE(append_frame(frame, message).has_value());
  // The length counts the payload but not itself: 4 bytes of string length and 5 letters make 9,
  // in a frame of 13 bytes.
  EXPECT_EQ(frame, u32(9) + str("hello"));
}

}  // namespace
}  // namespace graph::dynamic

/*
 * Checks how YAML text becomes a Message whose values have exactly the types its layout asks for.
 * from_yaml takes one document and from_yaml_arguments a list of them; the results are read
 * through at, and the largest one is also encoded and decoded again. Errors are pinned by kind or
 * text, and a text leads with the path of the field at fault, as in ps[1].w.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "graph/dynamic/decode.hpp"
#include "graph/dynamic/encode.hpp"
#include "graph/dynamic/yaml_reader.hpp"
#include "tests/dynamic/test_layouts.hpp"

namespace graph::dynamic {
namespace {

using test::kEveryText;
using test::kMotionText;
using test::layout_of;

// Takes one name per round: for "linear.x" it finds linear, steps into that Message, cuts
// "linear." off the path and finds x. Array elements have no syntax here, so tests take the
// element out first and call this on it.
const Value& at(const Message& message, std::string_view path) {
  const Message* m = &message;
  for (;;) {
    const auto dot = path.find('.');
    // Without a dot left, dot is npos and substr gives the whole rest, so the last name needs no
    // case of its own.
    const Value* value = m->find(path.substr(0, dot));
    EXPECT_NE(value, nullptr) << path;
    if (dot == std::string_view::npos) return *value;
    m = &std::get<Message>(*value);
    path.remove_prefix(dot + 1);
  }
}

TEST(DynamicYaml, MapsNestFieldsAndLeaveTheRestAtZero) {
  auto layout = layout_of("t/Motion", kMotionText);
  ASSERT_TRUE(layout);
  // Flow and block style are mixed on purpose of coverage: both must nest alike. The integer -2 is
  // accepted for a float64, and .inf is YAML's infinity.
  auto message = from_yaml(layout, "linear: {x: 1.0, y: -2}\nangular:\n  z: .inf");
  ASSERT_TRUE(message.has_value()) << message.error().chain();
  EXPECT_EQ(std::get<double>(at(*message, "linear.x")), 1.0);
  EXPECT_EQ(std::get<double>(at(*message, "linear.y")), -2.0);
  EXPECT_EQ(std::get<double>(at(*message, "linear.z")), 0.0);
  EXPECT_EQ(std::get<double>(at(*message, "angular.x")), 0.0);
  EXPECT_TRUE(std::isinf(std::get<double>(at(*message, "angular.z"))));
}

TEST(DynamicYaml, EveryBuiltInFromItsYaml) {
  auto layout = layout_of("t/Every", kEveryText);
  ASSERT_TRUE(layout);
  // Many numbers sit at the limits of their types; the u64 one would not survive a detour through
  // a double. ts and ds show the forms of a time or duration: a map, a number of seconds, and a
  // list of secs and nsecs. Fields left out, such as i8s and e, stay at zero.
  auto message = from_yaml(layout,
                           "{b: true, i8: -128, u8: 255, by: 0x7f, ch: 65, i16: -32768, u16: 65535, i32: -2147483648,"
                           " u32: 4294967295, i64: -9223372036854775808, u64: 18446744073709551615, f32: 0.5,"
                           " f64: -1e300, s: 'gr\xC3\xBC\xC3\x9F', t: {secs: 5, nsecs: 6}, d: {secs: -1},"
                           " bs: [yes, false], u8s: [1, 2, 3], f64s: [1, 2.5], ss: [a, '12'], ts: [{secs: 1}, 2.5],"
                           " ds: [[-3, -4]], u8x3: [7, 8, 9], sx2: [x, y], p: {x: 1, label: here},"
                           " ps: [{y: 2}, [3, 4, z]], px2: [{}, {x: 9}], es: [{}, {}]}");
  ASSERT_TRUE(message.has_value()) << message.error().chain();
  const Message& m = *message;
  EXPECT_EQ(std::get<bool>(at(m, "b")), true);
  EXPECT_EQ(std::get<std::int8_t>(at(m, "i8")), -128);
  EXPECT_EQ(std::get<std::uint8_t>(at(m, "u8")), 255);
  EXPECT_EQ(std::get<std::int8_t>(at(m, "by")), 127);
  EXPECT_EQ(std::get<std::int16_t>(at(m, "i16")), -32768);
  EXPECT_EQ(std::get<std::uint32_t>(at(m, "u32")), 4294967295u);
  EXPECT_EQ(std::get<std::int64_t>(at(m, "i64")), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(std::get<std::uint64_t>(at(m, "u64")), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(std::get<float>(at(m, "f32")), 0.5f);
  EXPECT_EQ(std::get<double>(at(m, "f64")), -1e300);
  EXPECT_EQ(std::get<std::string>(at(m, "s")), "gr\xC3\xBC\xC3\x9F");
  EXPECT_EQ(std::get<time::Time>(at(m, "t")).sec, 5u);
  EXPECT_EQ(std::get<time::Time>(at(m, "t")).nsec, 6u);
  EXPECT_EQ(std::get<time::Duration>(at(m, "d")).sec, -1);
  // The written return type matters: without it the lambda would return a copy, and references
  // kept from it, such as ts and ps below, would dangle.
  const auto items = [&](std::string_view name) -> const ArrayItems& { return std::get<Array>(at(m, name)).items; };
  EXPECT_EQ(std::get<std::vector<bool>>(items("bs")), (std::vector<bool>{true, false}));
  EXPECT_EQ(std::get<std::vector<std::uint8_t>>(items("u8s")), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(std::get<std::vector<std::string>>(items("ss")), (std::vector<std::string>{"a", "12"}));
  const auto& ts = std::get<std::vector<time::Time>>(items("ts"));
  ASSERT_EQ(ts.size(), 2u);
  // 2.5 seconds split into 2 whole seconds and 0.5 × 1000000000 = 500000000 nanoseconds.
  EXPECT_EQ(ts[1].sec, 2u);
  EXPECT_EQ(ts[1].nsec, 500000000u);
  EXPECT_EQ(std::get<std::vector<time::Duration>>(items("ds"))[0].nsec, -4);
  EXPECT_EQ(std::get<std::string>(at(m, "p.label")), "here");
  const auto& ps = std::get<std::vector<Message>>(items("ps"));
  ASSERT_EQ(ps.size(), 2u);
  EXPECT_EQ(std::get<std::string>(at(ps[1], "label")), "z");
  EXPECT_EQ(std::get<double>(at(std::get<std::vector<Message>>(items("px2"))[1], "x")), 9.0);
  // Every value is of its field's type, and its bytes decode to the same tree.
  auto payload = encode(m);
  ASSERT_TRUE(payload.has_value()) << payload.error().chain();
  auto back = decode(layout, *payload);
  ASSERT_TRUE(back.has_value()) << back.error().chain();
  EXPECT_EQ(*back, m);
  auto other = from_yaml(layout, "{p: {x: 2}}");
  ASSERT_TRUE(other.has_value());
  // A comparison that always said equal would pass the check above, so a different message must
  // compare unequal.
  EXPECT_FALSE(*other == m);
}

// The yaml text also serves as the label of its case when a check fails.
struct YamlError {
  std::string yaml;
  std::string error;
};

TEST(DynamicYaml, ErrorsNameTheField) {
  auto motion = layout_of("t/Motion", kMotionText);
  auto every = layout_of("t/Every", kEveryText);
  ASSERT_TRUE(motion && every);
  // Quotes decide the type: '1.0' is a string and does not fit a float64. A list of the wrong
  // length for the whole message has no field to name, so its error has no path, but a bad element
  // is named by its position: the 5 in [5, [1, 2, 3]] belongs to linear.
  const YamlError motion_cases[] = {
      {"linear: {x: abc}", "linear.x: expected a float64, got 'abc'"},
      {"linear: {x: '1.0'}", "linear.x: expected a float64, got '1.0'"},
      {"linear: {q: 1}", "linear.q: no such field in t/Vec"},
      {"speed: 1", "speed: no such field in t/Motion"},
      {"linear: [1, 2]", "linear: expected 3 values for the fields of t/Vec (x, y, z), got 2"},
      {"linear: 5", "linear: expected a t/Vec, got '5'"},
      {"linear: {x: [1]}", "linear.x: expected a float64, got a list"},
      {"[1, 2, 3]", "expected 2 values for the fields of t/Motion (linear, angular), got 3"},
      {"[5, [1, 2, 3]]", "linear: expected a t/Vec, got '5'"},
  };
  for (const auto& c : motion_cases) {
    SCOPED_TRACE(c.yaml);
    auto message = from_yaml(motion, c.yaml);
    ASSERT_FALSE(message.has_value());
    EXPECT_EQ(message.error().kind(), ErrorKind::bad_parameter_value);
    EXPECT_EQ(message.error().chain(), c.error);
  }
  // A number that does not fit is out of range, while other text is of the wrong type. The u64
  // case is one above the maximum, and the i64 case fits no 64-bit type yet still counts as a
  // number. Values are quoted as written, so no is shown as 'no', not as a bool.
  const YamlError every_cases[] = {
      {"i8: 128", "i8: int8 out of range: 128"},
      {"u8: -1", "u8: uint8 out of range: -1"},
      {"u64: 18446744073709551616", "u64: uint64 out of range: 18446744073709551616"},
      {"i64: 99999999999999999999999999999", "i64: int64 out of range: 99999999999999999999999999999"},
      {"u32: 1.5", "u32: expected a uint32, got '1.5'"},
      {"f32: 1e39", "f32: float32 out of range: 1e39"},
      {"b: maybe", "b: expected a bool, got 'maybe'"},
      {"t: {secs: -1}", "t.secs: uint32 out of range: -1"},
      {"t: {sec: 1}", "t.sec: no such field in time (secs, nsecs)"},
      {"d: now", "d: expected a duration, got 'now'"},
      {"u8s: 5", "u8s: expected a list of uint8, got '5'"},
      {"u8s: [1, 256]", "u8s[1]: uint8 out of range: 256"},
      {"u8x3: [1, 2]", "u8x3: expected 3 elements, got 2"},
      {"ps: [{x: 1}, {x: no}]", "ps[1].x: expected a float64, got 'no'"},
      {"ps: [{x: 1}, {w: 1}]", "ps[1].w: no such field in t/Point"},
      {"{[a]: 1}", "invalid YAML: a map key must be a field name"},
  };
  for (const auto& c : every_cases) {
    SCOPED_TRACE(c.yaml);
    auto message = from_yaml(every, c.yaml);
    ASSERT_FALSE(message.has_value());
    EXPECT_EQ(message.error().kind(), ErrorKind::bad_parameter_value);
    EXPECT_EQ(message.error().chain(), c.error);
  }
}

TEST(DynamicYaml, SyntaxErrorsSayYaml) {
  auto motion = layout_of("t/Motion", kMotionText);
  ASSERT_TRUE(motion);
  // An unclosed map, an unclosed list and a second key on one line are broken YAML. The last text
  // uses an anchor and an alias, which YAML allows but this reader refuses with the same opening
  // words.
  for (const char* yaml : {"linear: {x: 1", "linear: [1, 2", "a: b: c", "linear: &a {x: 1}\nangular: *a"}) {
    SCOPED_TRACE(yaml);
    auto message = from_yaml(motion, yaml);
    ASSERT_FALSE(message.has_value());
    EXPECT_EQ(message.error().kind(), ErrorKind::bad_parameter_value);
    EXPECT_TRUE(message.error().text().starts_with("invalid YAML: ")) << message.error().text();
  }
}

TEST(DynamicYaml, ArgumentsAsRostopicTakesThem) {
  auto motion = layout_of("t/Motion", kMotionText);
  auto text = layout_of("t/Text", "string data\n");
  ASSERT_TRUE(motion && text);
  // One map, the fields in order, or the value of a type's one field.
  const std::vector<std::string> map{"linear: {x: 1}"};
  // With one document per field, each is the whole value of the field at its position, as a list
  // or a map: linear gets 1, 2, 3 and angular only its z.
  const std::vector<std::string> in_order{"[1, 2, 3]", "{z: 4}"};
  // A single document that is a list is spread over the fields, so the outer list has one element
  // per field and angular.x is the first number of the second, 4.
  const std::vector<std::string> one_list{"[[1, 2, 3], [4, 5, 6]]"};
  auto a = from_yaml_arguments(motion, map);
  ASSERT_TRUE(a.has_value()) << a.error().chain();
  EXPECT_EQ(std::get<double>(at(*a, "linear.x")), 1.0);
  auto b = from_yaml_arguments(motion, in_order);
  ASSERT_TRUE(b.has_value()) << b.error().chain();
  EXPECT_EQ(std::get<double>(at(*b, "linear.z")), 3.0);
  EXPECT_EQ(std::get<double>(at(*b, "angular.z")), 4.0);
  auto c = from_yaml_arguments(motion, one_list);
  ASSERT_TRUE(c.has_value()) << c.error().chain();
  EXPECT_EQ(std::get<double>(at(*c, "angular.x")), 4.0);
  // A bare word is neither a map nor a list of fields; it is taken as the value of data because
  // t/Text has just that one field.
  const std::vector<std::string> hello{"hello"};
  auto d = from_yaml_arguments(text, hello);
  ASSERT_TRUE(d.has_value()) << d.error().chain();
  EXPECT_EQ(std::get<std::string>(at(*d, "data")), "hello");
  // No documents at all is not an error but gives the zero message.
  auto none = from_yaml_arguments(text, {});
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(std::get<std::string>(at(*none, "data")), "");
  const std::vector<std::string> three{"1", "2", "3"};
  auto e = from_yaml_arguments(motion, three);
  ASSERT_FALSE(e.has_value());
  // The same words as from_yaml uses for one list of three, so both ways of giving fields in order
  // fail alike.
  EXPECT_EQ(e.error().text(), "expected 2 values for the fields of t/Motion (linear, angular), got 3");
}

}  // namespace
}  // namespace graph::dynamic

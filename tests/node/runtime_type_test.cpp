/*
 * Checks how a message type is found by name at run time, identified by its MD5 sum and full text,
 * and used to turn YAML values into a frame. Each test passes RuntimeType::find a small table of
 * definition texts and then looks at the type or at the error. Expected frames come from
 * doubles_frame, so the frames compared are made of float64 fields alone.
 */
#include "graph/node/runtime_type.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "graph/msgs/definition_parser.hpp"
#include "graph/msgs/definition_set.hpp"

namespace graph::node {
namespace {

// A package that no definition root holds: found among the carried texts alone.
constexpr DefinitionText kCarried[] = {
    {"carried_msgs/Point2", "# a point\nfloat64 x\nfloat64 y\n"},
    {"carried_msgs/Pair", "uint8 KIND=3\nPoint2 a\ncarried_msgs/Point2 b\nstring label\n"},
};

// The fields of geometry_msgs/Twist and Vector3 (their comments left out, which neither
// the MD5 sum nor the layout reads): whether the loader finds Debian's files under
// /usr/share or not (a Windows build), the type's identity is the same.
constexpr DefinitionText kTwist[] = {
    {"geometry_msgs/Vector3", "float64 x\nfloat64 y\nfloat64 z\n"},
    {"geometry_msgs/Twist", "Vector3 linear\nVector3 angular\n"},
};

// The expected frame is a 4-byte length, counting the payload alone, then the doubles without
// padding: two values give 16 payload bytes and 20 in all. Both parts are copied in the machine's
// own byte order.
std::string doubles_frame(std::initializer_list<double> values) {
  std::string payload;
  for (double value : values) payload.append(reinterpret_cast<const char*>(&value), sizeof value);
  const auto size = static_cast<std::uint32_t>(payload.size());
  return std::string(reinterpret_cast<const char*>(&size), 4) + payload;
}

TEST(RuntimeType, ATypeThatNoRootHoldsComesFromTheCarriedTexts) {
  auto type = RuntimeType::find("carried_msgs/Pair", kCarried);
  ASSERT_TRUE(type) << type.error().render();
  EXPECT_TRUE(type->carried());
  EXPECT_EQ(type->name(), "carried_msgs/Pair");
  // The identity is the one the definition set computes from the same texts.
  msgs::DefinitionSet set;
  // Pair's sum and full text both depend on Point2, so both entries go in before either is asked
  // for.
  for (const auto& entry : kCarried) ASSERT_TRUE(set.add(*msgs::parse_definition(entry.type, entry.text, {"x"})));
  EXPECT_EQ(type->md5sum(), *set.md5sum("carried_msgs/Pair"));
  EXPECT_EQ(type->definition(), *set.full_text("carried_msgs/Pair"));
  EXPECT_NE(type->definition().find("MSG: carried_msgs/Point2"), std::string_view::npos);
}

TEST(RuntimeType, TheFrameOfYamlValues) {
  auto type = RuntimeType::find("carried_msgs/Point2", kCarried);
  ASSERT_TRUE(type) << type.error().render();
  struct Case {
    std::vector<std::string> arguments;
    std::string frame;
  };
  // An argument in braces names its fields, and a field left out is zero: {y: 4} gives 0.0 and
  // 4.0. Bare arguments fill the fields in order, and no arguments give a frame of zeros.
  const Case cases[] = {
      {{"{x: 1.5, y: -2.0}"}, doubles_frame({1.5, -2.0})},
      {{"{y: 4}"}, doubles_frame({0.0, 4.0})},
      {{"1.5", "-2.0"}, doubles_frame({1.5, -2.0})},
      {{}, doubles_frame({0.0, 0.0})},
  };
  for (const Case& c : cases) {
    auto frame = type->frame_from_yaml(c.arguments);
    ASSERT_TRUE(frame) << frame.error().render();
    EXPECT_EQ(*frame, c.frame) << c.arguments.size();
  }
}

TEST(RuntimeType, BadValuesNameTheField) {
  auto type = RuntimeType::find("carried_msgs/Pair", kCarried);
  ASSERT_TRUE(type) << type.error().render();
  // The bad value sits inside the nested Point2, so the error has to give the whole path, a.x.
  const std::vector<std::string> bad = {"{a: {x: abc}}"};
  auto frame = type->frame_from_yaml(bad);
  ASSERT_FALSE(frame);
  EXPECT_EQ(frame.error().kind(), ErrorKind::bad_parameter_value);
  EXPECT_EQ(frame.error().text(), "a.x: expected a float64, got 'abc'");
}

TEST(RuntimeType, AStandardTypeHasItsIdentityWhereverItsDefinitionsComeFrom) {
  auto type = RuntimeType::find("geometry_msgs/Twist", kTwist);
  ASSERT_TRUE(type) << type.error().render();
  EXPECT_EQ(type->md5sum(), "9f195f881246fdfa2798d1d3eebca84a");
  // Each list fills one Vector3, linear and then angular, and the six doubles follow each other
  // with nothing between the two.
  const std::vector<std::string> values = {"[1, 2, 3]", "[4, 5, 6]"};
  auto frame = type->frame_from_yaml(values);
  ASSERT_TRUE(frame) << frame.error().render();
  EXPECT_EQ(*frame, doubles_frame({1, 2, 3, 4, 5, 6}));
}

TEST(RuntimeType, ATypeFoundNowhereGivesTheLoadersError) {
  auto type = RuntimeType::find("no_such_msgs/Thing", kCarried);
  ASSERT_FALSE(type);
  EXPECT_EQ(type.error().kind(), ErrorKind::definition);
  EXPECT_NE(type.error().text().find("no message package 'no_such_msgs'"), std::string::npos) << type.error().text();
}

TEST(RuntimeType, ACarriedTextThatDoesNotReadIsNamedByItsFile) {
  // The misspelt type is on the second line, hence the 2 in the expected text. The path is put
  // together from the type's name, with msg/ between package and type.
  constexpr DefinitionText broken[] = {{"carried_msgs/Bad", "float64 x\nflaot32 y\n"}};
  auto type = RuntimeType::find("carried_msgs/Bad", broken);
  ASSERT_FALSE(type);
  EXPECT_EQ(type.error().kind(), ErrorKind::definition);
  EXPECT_TRUE(type.error().text().starts_with("carried_msgs/msg/Bad.msg:2: ")) << type.error().text();
}

}  // namespace
}  // namespace graph::node

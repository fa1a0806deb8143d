/*
 * Checks how the text of one message definition becomes a MessageDefinition with its fields,
 * constants and source, and which message each malformed text gives. The tests are mostly tables
 * whose rows go through the small parse helper, with the expected types built by builtin and
 * nested. Successful rows compare whole Field or Constant values, line numbers included; failing
 * rows compare the complete error chain. Nested types are only resolved to a full name here, so a
 * row may use a message type that is defined nowhere.
 */
#include "graph/msgs/definition_parser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace graph::msgs {
namespace {

// The defaults fix what the tables rely on: bare type names resolve into "pkg", and errors start
// with "pkg/msg/A.msg".
Result<MessageDefinition> parse(std::string_view text, std::string_view type = "pkg/A") {
  return parse_definition(type, text, DefinitionSource{"pkg/msg/A.msg"});
}

// Keeps the type as written next to what it means, because the two can differ: "byte" means int8
// and "char" means uint8. The length is 0 unless the array is fixed.
FieldType builtin(std::string written, BuiltinType type, ArrayKind array = ArrayKind::none, std::size_t length = 0) {
  return FieldType{std::move(written), type, "", array, length};
}
// The counterpart for message types: no built-in type, but the full name in its place. "B" within
// pkg/A is expected as "pkg/B", while written stays "B".
FieldType nested(std::string written, std::string message, ArrayKind array = ArrayKind::none, std::size_t length = 0) {
  return FieldType{std::move(written), std::nullopt, std::move(message), array, length};
}

TEST(DefinitionParser, Fields) {
  // Lines count from 1 and include blank and comment lines. The rows also cover tabs, a comment
  // directly after a name, "\r\n" line ends and a last line without a line end. A bare name with a
  // capital first letter is a message type; with a package in front, lower case is accepted too.
  struct Case {
    std::string text;
    std::vector<Field> fields;
  } cases[] = {
      {"", {}},
      {"# only a comment\n\n   \n", {}},
      {"int32 x", {{builtin("int32", BuiltinType::int32), "x", 1}}},
      {"  float64   y   # a comment\n", {{builtin("float64", BuiltinType::float64), "y", 1}}},
      {"\tbool b#comment", {{builtin("bool", BuiltinType::boolean), "b", 1}}},
      {"byte a\nchar b\r\n",
       {{builtin("byte", BuiltinType::int8), "a", 1}, {builtin("char", BuiltinType::uint8), "b", 2}}},
      {"uint8[] data\nfloat64[36] covariance\n",
       {{builtin("uint8", BuiltinType::uint8, ArrayKind::variable), "data", 1},
        {builtin("float64", BuiltinType::float64, ArrayKind::fixed, 36), "covariance", 2}}},
      {"string s\ntime t\nduration d\nuint64 u\nint16 i\nuint16 j\nint64 k\nfloat32 f\nint8 m\nuint32 n",
       {{builtin("string", BuiltinType::string), "s", 1},
        {builtin("time", BuiltinType::time), "t", 2},
        {builtin("duration", BuiltinType::duration), "d", 3},
        {builtin("uint64", BuiltinType::uint64), "u", 4},
        {builtin("int16", BuiltinType::int16), "i", 5},
        {builtin("uint16", BuiltinType::uint16), "j", 6},
        {builtin("int64", BuiltinType::int64), "k", 7},
        {builtin("float32", BuiltinType::float32), "f", 8},
        {builtin("int8", BuiltinType::int8), "m", 9},
        {builtin("uint32", BuiltinType::uint32), "n", 10}}},
      // Nested: a bare name is of the same package, Header is std_msgs/Header.
      {"Header header\nB b\nother/C[] cs\nB[2] two\nstd_msgs/Header h2",
       {{nested("Header", "std_msgs/Header"), "header", 1},
        {nested("B", "pkg/B"), "b", 2},
        {nested("other/C", "other/C", ArrayKind::variable), "cs", 3},
        {nested("B", "pkg/B", ArrayKind::fixed, 2), "two", 4},
        {nested("std_msgs/Header", "std_msgs/Header"), "h2", 5}}},
      {"Field_Name_2 x_1", {{nested("Field_Name_2", "pkg/Field_Name_2"), "x_1", 1}}},
      {"other/lower_case x", {{nested("other/lower_case", "other/lower_case"), "x", 1}}},
  };
  for (const auto& c : cases) {
    const Result<MessageDefinition> definition = parse(c.text);
    // Stops before the result is dereferenced, which is only valid on success.
    ASSERT_TRUE(definition.has_value()) << c.text << ": " << definition.error().chain();
    EXPECT_EQ(definition->fields, c.fields) << c.text;
    EXPECT_TRUE(definition->constants.empty()) << c.text;
    // The text is kept exactly as given, with comments and blank lines, although the parser skips
    // them for the fields.
    EXPECT_EQ(definition->text, c.text);
    EXPECT_EQ(definition->type, "pkg/A");
    EXPECT_EQ(definition->package(), "pkg");
    EXPECT_EQ(definition->source, "pkg/msg/A.msg");
  }
}

TEST(DefinitionParser, Constants) {
  // A constant keeps both its text and its parsed value. Signed types are expected as std::int64_t
  // and unsigned ones as std::uint64_t, so "byte" and "char" differ here. Float32 values are held
  // as double: 1e-3 is compared with the double 1e-3. "-0" is accepted for an unsigned type, as
  // its value is 0.
  struct Case {
    std::string line;
    Constant constant;
  } cases[] = {
      {"byte DEBUG=1 #debug level", {BuiltinType::int8, "byte", "DEBUG", "1", std::int64_t{1}, 1}},
      {"byte INFO=2  #general level", {BuiltinType::int8, "byte", "INFO", "2", std::int64_t{2}, 1}},
      {"  int32 X = -5  ", {BuiltinType::int32, "int32", "X", "-5", std::int64_t{-5}, 1}},
      {"int8 MIN=-128", {BuiltinType::int8, "int8", "MIN", "-128", std::int64_t{-128}, 1}},
      {"uint8 MAX=255", {BuiltinType::uint8, "uint8", "MAX", "255", std::uint64_t{255}, 1}},
      {"char C=65", {BuiltinType::uint8, "char", "C", "65", std::uint64_t{65}, 1}},
      {"int64 LOW=-9223372036854775808", {BuiltinType::int64, "int64", "LOW", "-9223372036854775808", INT64_MIN, 1}},
      {"uint64 HIGH=18446744073709551615",
       {BuiltinType::uint64, "uint64", "HIGH", "18446744073709551615", UINT64_MAX, 1}},
      {"uint16 Z=-0", {BuiltinType::uint16, "uint16", "Z", "-0", std::uint64_t{0}, 1}},
      {"float64 PI=3.14159 # pi", {BuiltinType::float64, "float64", "PI", "3.14159", 3.14159, 1}},
      {"float32 E=1e-3", {BuiltinType::float32, "float32", "E", "1e-3", 1e-3, 1}},
      {"bool T=True", {BuiltinType::boolean, "bool", "T", "True", true, 1}},
      {"bool F=0", {BuiltinType::boolean, "bool", "F", "0", false, 1}},
      // A string takes the rest of the line, "#" and "=" included, trimmed.
      {"string S=  hello # not a comment = x  ",
       {BuiltinType::string, "string", "S", "hello # not a comment = x", std::string("hello # not a comment = x"), 1}},
      {"string EMPTY=", {BuiltinType::string, "string", "EMPTY", "", std::string(), 1}},
  };
  for (const auto& c : cases) {
    const Result<MessageDefinition> definition = parse(c.line);
    ASSERT_TRUE(definition.has_value()) << c.line << ": " << definition.error().chain();
    // Must hold before constants[0] is read below.
    ASSERT_EQ(definition->constants.size(), 1u) << c.line;
    EXPECT_EQ(definition->constants[0], c.constant) << c.line;
    EXPECT_TRUE(definition->fields.empty()) << c.line;
  }
}

TEST(DefinitionParser, ConstantsAndFieldsKeepTheirOrder) {
  const Result<MessageDefinition> definition = parse("uint8 A=1\nuint8 a\nuint8 B=2\nuint8 b\n");
  ASSERT_TRUE(definition.has_value());
  ASSERT_EQ(definition->constants.size(), 2u);
  EXPECT_EQ(definition->constants[0].name, "A");
  EXPECT_EQ(definition->constants[1].name, "B");
  EXPECT_EQ(definition->constants[1].line, 3u);
  ASSERT_EQ(definition->fields.size(), 2u);
  EXPECT_EQ(definition->fields[0].name, "a");
  EXPECT_EQ(definition->fields[1].name, "b");
  EXPECT_EQ(definition->fields[1].line, 4u);
}

TEST(DefinitionParser, Errors) {
  // Each text has one fault, and the expected error names the source, the line and the offending
  // piece as it was written, so "byte X=128" reports byte and not int8. Range rows sit just past a
  // limit: 256 for uint8, -129 for int8, and 2^32 = 4294967296 for an array length. 1e39 still
  // fits a double but not a float, whose largest value is about 3.4e38. Fields and constants share
  // one set of names.
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"flaot32 x", "pkg/msg/A.msg:1: unknown built-in type 'flaot32'"},
      {"int32 a\n\nheader h", "pkg/msg/A.msg:3: unknown built-in type 'header'"},
      {"int32", "pkg/msg/A.msg:1: missing name after type 'int32'"},
      {"int32 # x", "pkg/msg/A.msg:1: missing name after type 'int32'"},
      {"int32=3", "pkg/msg/A.msg:1: missing name before '='"},
      {"int32 = 3", "pkg/msg/A.msg:1: missing name before '='"},
      {"int32 3x", "pkg/msg/A.msg:1: bad field name '3x'"},
      {"int32 a-b", "pkg/msg/A.msg:1: bad field name 'a-b'"},
      {"int32 _x", "pkg/msg/A.msg:1: bad field name '_x'"},
      {"int32 3X=1", "pkg/msg/A.msg:1: bad constant name '3X'"},
      {"int32 x y", "pkg/msg/A.msg:1: unexpected text after field 'x': 'y'"},
      {"int32[x] a", "pkg/msg/A.msg:1: bad array length 'x' in 'int32[x]'"},
      {"int32[-1] a", "pkg/msg/A.msg:1: bad array length '-1' in 'int32[-1]'"},
      {"int32[+1] a", "pkg/msg/A.msg:1: bad array length '+1' in 'int32[+1]'"},
      {"int32[4294967296] a", "pkg/msg/A.msg:1: bad array length '4294967296' in 'int32[4294967296]'"},
      {"int32[3 a", "pkg/msg/A.msg:1: bad type name 'int32[3'"},
      {"int32[3]] a", "pkg/msg/A.msg:1: bad array length '3]' in 'int32[3]]'"},
      {"pkg//B b", "pkg/msg/A.msg:1: bad type name 'pkg//B'"},
      {"a/b/C c", "pkg/msg/A.msg:1: bad type name 'a/b/C'"},
      {"/B b", "pkg/msg/A.msg:1: bad type name '/B'"},
      {"B! b", "pkg/msg/A.msg:1: bad type name 'B!'"},
      {"int32 x\nint32 x", "pkg/msg/A.msg:2: name 'x' used twice"},
      {"int32 X=1\nint32 X", "pkg/msg/A.msg:2: name 'X' used twice"},
      {"int32[] X=1", "pkg/msg/A.msg:1: constant 'X' of array type 'int32[]'"},
      {"int32[2] X=1", "pkg/msg/A.msg:1: constant 'X' of array type 'int32[2]'"},
      {"time T=1", "pkg/msg/A.msg:1: constant 'T' of type 'time'"},
      {"duration D=1", "pkg/msg/A.msg:1: constant 'D' of type 'duration'"},
      {"B X=1", "pkg/msg/A.msg:1: constant 'X' of message type 'B'"},
      {"int32 X=", "pkg/msg/A.msg:1: constant 'X' without a value"},
      {"int32 X= # none", "pkg/msg/A.msg:1: constant 'X' without a value"},
      {"uint8 X=256", "pkg/msg/A.msg:1: value '256' out of range for uint8 constant 'X'"},
      {"byte X=128", "pkg/msg/A.msg:1: value '128' out of range for byte constant 'X'"},
      {"int8 X=-129", "pkg/msg/A.msg:1: value '-129' out of range for int8 constant 'X'"},
      {"uint32 X=-1", "pkg/msg/A.msg:1: value '-1' out of range for uint32 constant 'X'"},
      {"int64 X=9223372036854775808",
       "pkg/msg/A.msg:1: value '9223372036854775808' out of range for int64 constant 'X'"},
      {"uint64 X=18446744073709551616",
       "pkg/msg/A.msg:1: value '18446744073709551616' out of range for uint64 constant 'X'"},
      {"float32 X=1e39", "pkg/msg/A.msg:1: value '1e39' out of range for float32 constant 'X'"},
      {"float64 X=1e400", "pkg/msg/A.msg:1: value '1e400' out of range for float64 constant 'X'"},
      {"int32 X=1.5", "pkg/msg/A.msg:1: bad value '1.5' of int32 constant 'X'"},
      {"int32 X=0x10", "pkg/msg/A.msg:1: bad value '0x10' of int32 constant 'X'"},
      {"int32 X=+1", "pkg/msg/A.msg:1: bad value '+1' of int32 constant 'X'"},
      {"int32 X=1 2", "pkg/msg/A.msg:1: bad value '1 2' of int32 constant 'X'"},
      {"float64 X=abc", "pkg/msg/A.msg:1: bad value 'abc' of float64 constant 'X'"},
      {"bool X=yes", "pkg/msg/A.msg:1: bad value 'yes' of bool constant 'X'"},
  };
  for (const auto& c : cases) {
    const Result<MessageDefinition> definition = parse(c.text);
    // A text that parses by mistake ends the test here, because error() below needs a failed
    // result.
    ASSERT_FALSE(definition.has_value()) << c.text;
    EXPECT_EQ(definition.error().kind(), ErrorKind::definition) << c.text;
    // The whole chain is compared, so a change of wording in the parser has to be made in this
    // table too.
    EXPECT_EQ(definition.error().chain(), c.error) << c.text;
  }
}

TEST(DefinitionParser, LinesCountFromTheSourcesFirstLine) {
  const Result<MessageDefinition> definition =
      parse_definition("pkg/A", "int32 a\nnope x", DefinitionSource{"message_definition", 20});
  ASSERT_FALSE(definition.has_value());
  EXPECT_EQ(definition.error().chain(), "message_definition:21: unknown built-in type 'nope'");
}

TEST(DefinitionParser, TypeNames) {
  // A valid name has exactly one slash with a name on each side, made of letters, digits and
  // underscores and starting with a letter. That keeps "../A" and "pkg/A.msg" out, which matters
  // where names are turned into paths.
  struct Case {
    std::string type;
    bool valid;
  } cases[] = {
      {"pkg/A", true},   {"std_msgs/Header", true}, {"p2/T_2", true}, {"A", false},     {"pkg/", false},
      {"/A", false},     {"pkg/A/B", false},        {"../A", false},  {"p-q/A", false}, {"", false},
      {"pkg/_A", false}, {"pkg/A.msg", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_message_type_name(c.type), c.valid) << c.type;
    // The text itself is valid, so a failure can only come from the type name. This ties the
    // parser to the same rule as is_message_type_name.
    const Result<MessageDefinition> definition = parse("int32 x", c.type);
    EXPECT_EQ(definition.has_value(), c.valid) << c.type;
    if (!c.valid) {
      // No line number in this one, since the fault lies in the name passed in and not in the
      // text.
      EXPECT_EQ(definition.error().chain(), "pkg/msg/A.msg: bad message type name '" + c.type + "'");
    }
  }
}

}  // namespace
}  // namespace graph::msgs

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "graph/echo/python_float.hpp"
#include "graph/echo/yaml_scalar.hpp"

namespace graph::echo {
namespace {

// Expected texts are what Python's repr() on Debian's python3 writes (the same as
// rostopic echo, which shows a float32 as the double it widens to).
struct FloatCase {
  double value;
  const char* repr;
};

class PythonFloat : public testing::TestWithParam<FloatCase> {};

TEST_P(PythonFloat, WritesWhatReprWrites) {
  std::string out = "x: ";
  append_python_float(out, GetParam().value);
  EXPECT_EQ(out, std::string("x: ") + GetParam().repr);
}

constexpr double kInf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Values, PythonFloat,
    testing::Values(
        // Fixed notation from 1e-4 up to below 1e16, ".0" without a fraction.
        FloatCase{0.1, "0.1"}, FloatCase{1.0, "1.0"}, FloatCase{3.0, "3.0"}, FloatCase{100.0, "100.0"},
        FloatCase{123.456, "123.456"}, FloatCase{0.0, "0.0"}, FloatCase{-0.0, "-0.0"}, FloatCase{0.0001, "0.0001"},
        FloatCase{0.00012345, "0.00012345"}, FloatCase{1e15, "1000000000000000.0"},
        FloatCase{1234567890123456.0, "1234567890123456.0"}, FloatCase{9999999999999998.0, "9999999999999998.0"},
        // Exponent notation outside it, with at least two exponent digits.
        FloatCase{9.9e-05, "9.9e-05"}, FloatCase{1e-07, "1e-07"}, FloatCase{2.5e-10, "2.5e-10"},
        FloatCase{1e16, "1e+16"}, FloatCase{1e22, "1e+22"}, FloatCase{1.2345678901234568e+17, "1.2345678901234568e+17"},
        FloatCase{5e-324, "5e-324"}, FloatCase{1.7976931348623157e308, "1.7976931348623157e+308"},
        FloatCase{kInf, "inf"}, FloatCase{-kInf, "-inf"}, FloatCase{std::numeric_limits<double>::quiet_NaN(), "nan"},
        FloatCase{-std::numeric_limits<double>::quiet_NaN(), "nan"},
        // float32 values, widened.
        FloatCase{static_cast<double>(0.1F), "0.10000000149011612"},
        FloatCase{static_cast<double>(0.3F), "0.30000001192092896"}, FloatCase{static_cast<double>(1.5F), "1.5"},
        FloatCase{static_cast<double>(1e-07F), "1.0000000116860974e-07"},
        FloatCase{static_cast<double>(16777217.0F), "16777216.0"},
        FloatCase{static_cast<double>(std::numeric_limits<float>::max()), "3.4028234663852886e+38"},
        FloatCase{static_cast<double>(std::numeric_limits<float>::denorm_min()), "1.401298464324817e-45"}));

// Expected texts are what PyYAML writes for the string: yaml.dump(text,
// default_style='"', allow_unicode=True) for a field, yaml.dump([text],
// default_flow_style=False, allow_unicode=True) for an item of a string array
// (allow_unicode: non-ASCII is written as it is, where rostopic writes escapes).
struct StringCase {
  std::string text;
  std::string field;
  std::vector<std::string> item;
};

void PrintTo(const StringCase& c, std::ostream* os) { *os << testing::PrintToString(c.text); }

class YamlString : public testing::TestWithParam<StringCase> {};

TEST_P(YamlString, FieldIsDoubleQuotedAsPyYamlQuotesIt) {
  EXPECT_EQ(double_quoted_scalar(GetParam().text), GetParam().field);
}

TEST_P(YamlString, ArrayItemTakesTheStylePyYamlChooses) {
  EXPECT_EQ(block_sequence({GetParam().text}), GetParam().item);
}

std::string words(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += (i ? " word" : "word") + std::to_string(i);
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, YamlString,
    testing::Values(
        // Plain when nothing in it reads as another type or as YAML syntax.
        StringCase{"hello", "\"hello\"", {"- hello"}}, StringCase{"true", "\"true\"", {"- 'true'"}},
        StringCase{"False", "\"False\"", {"- 'False'"}}, StringCase{"yes", "\"yes\"", {"- 'yes'"}},
        StringCase{"no", "\"no\"", {"- 'no'"}}, StringCase{"null", "\"null\"", {"- 'null'"}},
        StringCase{"~", "\"~\"", {"- '~'"}}, StringCase{"1", "\"1\"", {"- '1'"}},
        StringCase{"1.5", "\"1.5\"", {"- '1.5'"}}, StringCase{"1e3", "\"1e3\"", {"- 1e3"}},
        StringCase{"0x1F", "\"0x1F\"", {"- '0x1F'"}}, StringCase{".inf", "\".inf\"", {"- '.inf'"}},
        StringCase{" lead", "\" lead\"", {"- ' lead'"}}, StringCase{"trail ", "\"trail \"", {"- 'trail '"}},
        StringCase{"a: b", "\"a: b\"", {"- 'a: b'"}}, StringCase{"a:b", "\"a:b\"", {"- a:b"}},
        StringCase{"#x", "\"#x\"", {"- '#x'"}}, StringCase{"a #b", "\"a #b\"", {"- 'a #b'"}},
        StringCase{"it's", "\"it's\"", {"- it's"}}, StringCase{"say \"hi\"", "\"say \\\"hi\\\"\"", {"- say \"hi\""}},
        StringCase{"multi\nline", "\"multi\\nline\"", {"- 'multi", "", "  line'"}},
        StringCase{"multi\n\nline", "\"multi\\n\\nline\"", {"- 'multi", "", "", "  line'"}},
        StringCase{"tab\tx", "\"tab\\tx\"", {"- \"tab\\tx\""}}, StringCase{"\x01", "\"\\x01\"", {"- \"\\x01\""}},
        StringCase{"caf\xc3\xa9", "\"caf\xc3\xa9\"", {"- caf\xc3\xa9"}}, StringCase{"- x", "\"- x\"", {"- '- x'"}},
        StringCase{"-", "\"-\"", {"- '-'"}}, StringCase{"[a]", "\"[a]\"", {"- '[a]'"}},
        StringCase{"{a}", "\"{a}\"", {"- '{a}'"}}, StringCase{"*a", "\"*a\"", {"- '*a'"}},
        StringCase{"&a", "\"&a\"", {"- '&a'"}}, StringCase{"!a", "\"!a\"", {"- '!a'"}},
        StringCase{"%a", "\"%a\"", {"- '%a'"}}, StringCase{"@a", "\"@a\"", {"- '@a'"}},
        StringCase{"`a", "\"`a\"", {"- '`a'"}}, StringCase{"a,b", "\"a,b\"", {"- a,b"}},
        StringCase{"?", "\"?\"", {"- '?'"}}, StringCase{"back\\slash", "\"back\\\\slash\"", {"- back\\slash"}},
        // Folded at 80 columns at a space: an escaped break in a double-quoted
        // scalar, a plain break in an item.
        StringCase{words(30),
                   "\"word0 word1 word2 word3 word4 word5 word6 word7 word8 word9 word10 word11 word12\\\n  \\ word13 "
                   "word14 word15 word16 word17 word18 word19 word20 word21 word22 word23 word24\\\n  \\ word25 word26 "
                   "word27 word28 word29\"",
                   {"- word0 word1 word2 word3 word4 word5 word6 word7 word8 word9 word10 word11 word12",
                    "  word13 word14 word15 word16 word17 word18 word19 word20 word21 word22 word23 word24",
                    "  word25 word26 word27 word28 word29"}}));

TEST(YamlString, ItemsOfOneArrayEachTakeTheirOwnStyle) {
  // yaml.dump(["a", "", "1", "b c"], default_flow_style=False)
  EXPECT_EQ(block_sequence({"a", "", "1", "b c"}), (std::vector<std::string>{"- a", "- ''", "- '1'", "- b c"}));
}

}  // namespace
}  // namespace graph::echo

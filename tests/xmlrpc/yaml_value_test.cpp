/*
 * Runs yaml_to_value on small YAML texts and compares the result, either a Value or an error, with
 * what each table row expects. The type tables cover scalars, arrays, structs and tags, while
 * separate tests cover integer keys, a very long key, NaN, refusals and deep nesting. The tests
 * share no state, so they can run in any order. Where a test needs the Value or the error, it
 * first asserts which of the two came back.
 */
#include "graph/xmlrpc/yaml_value.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace graph::xmlrpc {
namespace {

struct Converts {
  const char* text;
  Value expected;
};

TEST(YamlToValue, ConvertsEveryKind) {
  // Integer values wrap to their low 32 bits, read as signed: 4294967297 is 2^32 + 1 and gives 1,
  // while 2147483648 is 2^31 and gives the lowest int32. Quotes or a !!str tag keep a number as
  // text, and !!int turns quoted text back into a number. A float key keeps its spelling, so 2.50
  // stays "2.50", but the integer key 0x10 becomes "16". With a repeated key the last value wins,
  // and only the first document of a stream is converted.
  const Converts table[] = {
      {"10", Value(10)},
      {"-7", Value(-7)},
      {"+5", Value(5)},
      {"0x1F", Value(31)},
      {"-0x10", Value(-16)},
      {"0o17", Value(15)},
      {"4294967297", Value(1)},
      {"2147483648", Value(std::int32_t{-2147483647 - 1})},
      {"18446744073709551617", Value(1)},
      {"-1", Value(-1)},
      {"10.0", Value(10.0)},
      {"-2.5e3", Value(-2500.0)},
      {".5", Value(0.5)},
      {"1e3", Value(1000.0)},
      {".inf", Value(std::numeric_limits<double>::infinity())},
      {"-.Inf", Value(-std::numeric_limits<double>::infinity())},
      {"'10'", Value("10")},
      {"\"true\"", Value("true")},
      {"hello world", Value("hello world")},
      {"yes", Value("yes")},
      {"0x", Value("0x")},
      {"1.2.3", Value("1.2.3")},
      {"true", Value(true)},
      {"False", Value(false)},
      {"TRUE", Value(true)},
      {"[1, two, 3.5]", Value(Array{Value(1), Value("two"), Value(3.5)})},
      {"- a\n- [b]\n", Value(Array{Value("a"), Value(Array{Value("b")})})},
      {"[]", Value(Array{})},
      {"{a: 1, b: {c: x}}", Value(Struct{{"a", Value(1)}, {"b", Value(Struct{{"c", Value("x")}})}})},
      {"{1: a, 0x10: b, 2.50: c, true: d, 'q': e}",
       Value(Struct{
           {"1", Value("a")}, {"16", Value("b")}, {"2.50", Value("c")}, {"true", Value("d")}, {"q", Value("e")}})},
      {"{a: 1, a: 2}", Value(Struct{{"a", Value(2)}})},
      {"&anchor 5", Value(5)},
      {"!!str 10", Value("10")},
      {"!!float 10", Value(10.0)},
      {"!!int '12'", Value(12)},
      {"!!bool true", Value(true)},
      {"!!seq [1]", Value(Array{Value(1)})},
      {"first\n---\nsecond\n", Value("first")},
  };
  for (const auto& row : table) {
    auto value = yaml_to_value(row.text);
    // The fatal assertion must come before the dereference below; it also ends the test at the
    // first row that is refused.
    ASSERT_TRUE(value) << row.text << ": " << value.error().text();
    EXPECT_EQ(*value, row.expected) << row.text;
  }
}

// A key names the integer itself in decimal, whatever its size or base; only values
// keep no more than their low 32 bits.
TEST(YamlToValue, IntegerKeysAreTheWholeIntegerInDecimal) {
  // The rows go past 64 bits in each base: twenty F digits are 2^80 - 1. The powers of ten would
  // expose lost zeros in the decimal output. Signs and leading zeros are normalised, so +7 gives
  // "7" and -0 gives "0".
  const std::pair<const char*, const char*> table[] = {
      {"{0xFFFFFFFFFFFFFFFFFFFF: c}", "1208925819614629174706175"},
      {"{18446744073709551617: c}", "18446744073709551617"},
      {"{-0x8000000000000001: c}", "-9223372036854775809"},
      {"{-9223372036854775808: c}", "-9223372036854775808"},
      {"{0o777777777777777777777777: c}", "4722366482869645213695"},
      {"{0x1d6329f1c35ca4bfabb9f5610000000000: c}", "10000000000000000000000000000000000000000"},
      {"{0o1447626234640431647336510000000000: c}", "1000000000000000000000000000000"},
      {"{0x3B9ACA00: c}", "1000000000"},
      {"{-00099999999999999999999: c}", "-99999999999999999999"},
      {"{000123: c}", "123"},
      {"{+7: c}", "7"},
      {"{-0: c}", "0"},
      {"{0x000: c}", "0"},
      {"{!!int 0x10: c}", "16"},
  };
  for (const auto& [text, key] : table) {
    auto value = yaml_to_value(text);
    ASSERT_TRUE(value) << text << ": " << value.error().text();
    EXPECT_EQ(*value, Value(Struct{{key, Value("c")}})) << text;
  }
}

TEST(YamlToValue, AVeryLongIntegerKeyConverts) {
  // 16^100000 - 1: 120412 decimal digits, 996... at the start and ...375 at the end.
  // An explicit key ("? "), since YAML limits implicit keys to 1024 characters.
  auto value = yaml_to_value("? 0x" + std::string(100000, 'F') + "\n: c\n");
  // The message is cut because a refusal can quote the whole input, here over 100,000 characters.
  ASSERT_TRUE(value) << value.error().text().substr(0, 100);
  const auto* members = value->get_if<Struct>();
  ASSERT_TRUE(members);
  ASSERT_EQ(members->size(), 1u);
  const std::string& key = members->begin()->first;
  EXPECT_EQ(key.size(), 120412u);
  EXPECT_TRUE(key.starts_with("996")) << key.substr(0, 20);
  EXPECT_TRUE(key.ends_with("375")) << key.substr(key.size() - 20);
}

// NaN never equals itself, so an equality row in the table could not check it.
TEST(YamlToValue, NanIsADouble) {
  auto value = yaml_to_value(".nan");
  ASSERT_TRUE(value);
  ASSERT_TRUE(value->is<double>());
  EXPECT_TRUE(std::isnan(*value->get_if<double>()));
}

struct Refused {
  const char* text;
  // Holds only the part after the common prefix. Being a std::string, it can be appended to a
  // literal with +.
  std::string reason;
};

TEST(YamlToValue, RefusesWithTheReason) {
  // Null and aliases are refused inside containers too. In key position both get the hash key
  // reason instead, as {~: b} and the *k row show. 1e999 has valid float syntax but exceeds the
  // range of a double.
  const Refused table[] = {
      {"~", "Illegal null value"},
      {"null", "Illegal null value"},
      {"[1, ~]", "Illegal null value"},
      {"{a: }", "Illegal null value"},
      {"[&x 1, *x]", "Alias is not supported"},
      {"{a: &x 1, b: *x}", "Alias is not supported"},
      {"{[1, 2]: a}", "Hash keys need to be strings"},
      {"{{a: 1}: b}", "Hash keys need to be strings"},
      {"{~: b}", "Hash keys need to be strings"},
      {"{&k a: 1, *k : 2}", "Hash keys need to be strings"},
      {"!!float abc", "Failed to parse float"},
      {"1e999", "Failed to parse float"},
      {"!!int abc", "Bad value provided"},
      {"!custom 1", "Bad value provided"},
      {"!!map [1]", "Bad value provided"},
      // No document, or a syntax error: the text itself is the reason.
      {"", ""},
      {"# only a comment", "# only a comment"},
      {"[1, 2", "[1, 2"},
      {"{a: 1", "{a: 1"},
      {"a: b: c", "a: b: c"},
  };
  for (const auto& row : table) {
    auto value = yaml_to_value(row.text);
    ASSERT_FALSE(value) << row.text;
    EXPECT_EQ(value.error().kind(), ErrorKind::bad_parameter_value) << row.text;
    EXPECT_EQ(value.error().text(), "Bad YAML data provided: " + row.reason) << row.text;
  }
}

TEST(YamlToValue, DeepNestingDoesNotExhaustTheStack) {
  // Builds 500 nested arrays around a single 1.
  std::string text(500, '[');
  text += "1";
  text += std::string(500, ']');
  auto value = yaml_to_value(text);
  // Either converted or refused by the parser's own depth guard; never a crash.
  if (value) {
    EXPECT_TRUE(value->is<Array>());
  }
}

}  // namespace
}  // namespace graph::xmlrpc

/*
 * Feeds texts to a number parser that takes the whole text or nothing: an optional single plus or
 * minus, then a number with no blanks or other characters around it. The target type sets the
 * range and the format, and each refusal is an empty optional.
 */
#include "graph/util/signed_number.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace graph::util {
namespace {

TEST(ParseSigned, TakesOneOptionalSignThenTheWholeNumber) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> number;
  };
  const Case table[] = {
      {"0", 0},
      {"42", 42},
      {"+42", 42},
      {"-42", -42},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},  // out of range
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {"++1", std::nullopt},
      {"--1", std::nullopt},
      {"-+1", std::nullopt},
      {"1 ", std::nullopt},
      {" 1", std::nullopt},
      {"1x", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& row : table) EXPECT_EQ(parse_signed<std::int32_t>(row.text), row.number) << row.text;
}

TEST(ParseSigned, TheRangeIsTheTargetTypes) {
  // The largest 64-bit value is read even with a plus sign; one more is refused and neither wraps
  // nor clamps.
  EXPECT_EQ(parse_signed<std::int64_t>("+9223372036854775807"), INT64_MAX);
  EXPECT_EQ(parse_signed<std::int64_t>("9223372036854775808"), std::nullopt);
}

TEST(ParseSigned, FloatingPointInTheGeneralFormat) {
  struct Case {
    const char* text;
    std::optional<double> number;
  };
  // A plus sign, a bare leading point and an exponent are all accepted, so "+.5" gives 0.5 and
  // "1e3" gives 1000.
  const Case table[] = {
      {"1.5", 1.5}, {"+1.5", 1.5},           {"-1.5", -1.5},         {"1e3", 1000.0},
      {"+.5", 0.5}, {"+-1.5", std::nullopt}, {"1.5x", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& row : table) EXPECT_EQ(parse_signed<double>(row.text), row.number) << row.text;
}

}  // namespace
}  // namespace graph::util

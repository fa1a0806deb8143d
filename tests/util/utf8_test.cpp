/*
 * Checks the position and kind of the first break in a UTF-8 text, and the replacement of broken
 * sequences.
 */
#include "graph/util/utf8.hpp"

#include <gtest/gtest.h>

namespace graph::util {
namespace {

struct Case {
  std::string bytes;
  std::optional<std::string> error;
};

TEST(Utf8, ReportsWhereAndHowTheTextBreaks) {
  // The byte count covers the part that was still valid: E2 82 followed by "x" is invalid with 2
  // bytes. The same two bytes at the end of the text are incomplete instead, since more could
  // follow.
  const Case cases[] = {
      {"", std::nullopt},
      {"hello", std::nullopt},
      {"gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80", std::nullopt},
      {"\xFF", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"ab\x80", "invalid utf-8 sequence of 1 bytes from index 2"},
      {"a\xC3", "incomplete utf-8 byte sequence from index 1"},
      {"a\xE2\x82", "incomplete utf-8 byte sequence from index 1"},
      {"\xE2\x82x", "invalid utf-8 sequence of 2 bytes from index 0"},
      {"\xF0\x9F\x98x", "invalid utf-8 sequence of 3 bytes from index 0"},
      {"\xC0\xAF", "invalid utf-8 sequence of 1 bytes from index 0"},          // overlong
      {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},      // surrogate
      {"\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // beyond U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_error(c.bytes), c.error) << testing::PrintToString(c.bytes);
}

TEST(Utf8, LossyReplacesEachBrokenSequence) {
  // The literals are split because "b" is a hex digit and would be taken into the escape before
  // it. The cut-off E2 82 yields one U+FFFD (EF BF BD), not two.
  EXPECT_EQ(utf8_lossy("a\xFF"
                       "b\xE2\x82"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  EXPECT_EQ(utf8_lossy("ok"), "ok");
}

}  // namespace
}  // namespace graph::util

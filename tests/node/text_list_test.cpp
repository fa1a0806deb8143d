#include "graph/node/text_list.hpp"

#include <gtest/gtest.h>

namespace graph::node {
namespace {

struct Case {
  std::vector<std::string> items;
  std::string expected;
};

TEST(TextList, WritesBracketsQuotesAndEscapes) {
  const Case cases[] = {
      {{}, "[]"},
      {{""}, R"([""])"},
      {{"http://localhost:1/"}, R"(["http://localhost:1/"])"},
      {{"http://a:1/", "http://b:2/"}, R"(["http://a:1/", "http://b:2/"])"},
      {{"a\\b"}, R"(["a\\b"])"},
      {{"say \"hi\""}, R"(["say \"hi\""])"},
      {{"\t\r\n"}, R"(["\t\r\n"])"},
      {{std::string("a\0b", 3)}, R"(["a\0b"])"},
      {{"\x01\x1f\x7f"}, R"(["\u{1}\u{1f}\u{7f}"])"},
      {{"\x1b[0m"}, R"(["\u{1b}[0m"])"},
      // Non-ASCII letters stay; C1 controls and combining marks are escaped.
      {{"h\xc3\xa9llo"}, "[\"h\xc3\xa9llo\"]"},
      {{"\xc2\x85"}, R"(["\u{85}"])"},
      {{"e\xcc\x81"}, R"(["e\u{301}"])"},
      {{"\xe2\x83\x9d"}, R"(["\u{20dd}"])"},
      {{"\xf0\x9f\x98\x80"}, "[\"\xf0\x9f\x98\x80\"]"},
      // Bytes that are not UTF-8 are shown as U+FFFD.
      {{"a\xff"}, "[\"a\xef\xbf\xbd\"]"},
  };
  for (const auto& c : cases) EXPECT_EQ(render_text_list(c.items), c.expected);
}

}  // namespace
}  // namespace graph::node

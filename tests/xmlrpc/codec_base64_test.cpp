#include "graph/util/base64.hpp"

#include <gtest/gtest.h>

namespace graph::util {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(CodecBase64, EncodesWithPaddingAndDecodesBack) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xff\xfe\xfd", "//79"},
      {std::string_view("\0\0", 2), "AAA="},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(base64_encode(bytes_of(plain)), encoded);
    EXPECT_EQ(base64_decode(encoded), bytes_of(plain)) << encoded;
  }
}

TEST(CodecBase64, LongInputHasNoLineBreaks) {
  std::vector<std::uint8_t> data(1000, 0xAB);
  std::string text = base64_encode(data);
  EXPECT_EQ(text.size(), 1336u);
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(base64_decode(text), data);
}

TEST(CodecBase64, RefusesAnythingButCanonicalPaddedText) {
  const std::string_view bad[] = {
      "Zg",        // missing padding
      "Zg=",       // short padding
      "Z===",      // too much padding
      "====",      // padding only
      "Zm=v",      // padding inside
      "Zg==Zm8=",  // padding before the end
      "Zm9v\n",    // line break
      "Zm9v\r\nYg==",
      " Zm9v",
      "Zm 9v",
      "Zm9v\t",
      "Zm-v",
      "Zm_v",  // URL-safe alphabet
      "Zh==",  // stray bits under the padding
      "Zm9=",  // stray bits under the padding
      std::string_view("Zm\0v", 4),
  };
  for (auto text : bad) EXPECT_EQ(base64_decode(text), std::nullopt) << testing::PrintToString(std::string(text));
}

}  // namespace
}  // namespace graph::util

/*
 * Checks write_header and parse_header_fields against wire bytes put together separately with u32
 * and str. A block is a 4-byte length T, low byte first, followed by T bytes of fields, each with
 * a 4-byte length of its own. The parser takes only those T bytes, so a written block loses its
 * first four before it is read back.
 */
#include "graph/tcpros/header.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "graph/msgs/type_identity.hpp"
#include "graph/msgs/wire.hpp"
#include "bytes.hpp"

namespace graph::tcpros {
namespace {

using test::str;
using test::u32;

TEST(WriteHeader, TIsTheSumOfFourPlusEachFieldLength) {
  const HeaderField subscriber[] = {
      {"message_definition", msgs::kStdStringType.definition},
      {"callerid", "/listener"},
      {"topic", "/chatter"},
      {"md5sum", msgs::kStdStringType.md5sum},
      {"type", msgs::kStdStringType.name},
  };
  const std::string block = write_header(subscriber);
  // T counts the 4 length bytes of each field plus its text, but not its own 4 bytes:
  // topic=/chatter is 14 characters long and adds 18.
  std::size_t expected_t = 0;
  std::string expected_fields;
  for (const auto& f : subscriber) {
    const std::string text = std::string(f.key) + "=" + std::string(f.value);
    expected_t += 4 + text.size();
    expected_fields += str(text);
  }
  EXPECT_EQ(block, u32(static_cast<std::uint32_t>(expected_t)) + expected_fields);
  EXPECT_EQ(msgs::load_u32(block), block.size() - 4);
  EXPECT_EQ(write_header({}), u32(0));
}

TEST(WriteHeader, ValuesAreVerbatimAndReadBackWhateverTheOrder) {
  // This value itself holds '=' and line breaks, so it comes back whole only if the field is split
  // at its first '='.
  const std::string a = write_header({{"topic", "/chatter"}, {"message_definition", "int32 A=1\nx=y=z\n"}});
  const std::string b = write_header({{"message_definition", "int32 A=1\nx=y=z\n"}, {"topic", "/chatter"}});
  ASSERT_EQ(a.size(), b.size());
  auto ha = parse_header_fields(std::string_view(a).substr(4));
  auto hb = parse_header_fields(std::string_view(b).substr(4));
  ASSERT_TRUE(ha && hb);
  EXPECT_EQ(*ha, *hb);
  EXPECT_EQ(ha->at("message_definition"), "int32 A=1\nx=y=z\n");
}

struct ReadCase {
  const char* what;
  std::string fields;  // the T bytes
  // nullopt marks a row that must fail with `error`; an empty Header is still a success, one with
  // no fields.
  std::optional<Header> header;
  std::string error;
};

TEST(ParseHeaderFields, Table) {
  // A length that cannot be satisfied ends the reading without an error and keeps the fields
  // before it: after a=1, a length of 50 has only 3 bytes behind it, and 2 leftover bytes cannot
  // hold a length. A complete but malformed field fails the whole block, even after a good one.
  // The index in the UTF-8 errors counts from the start of that field's text, key included, so the
  // bad byte of b=\xFF is at 2.
  const ReadCase cases[] = {
      {"empty block", "", Header{}, ""},
      {"one field", str("topic=/chatter"), Header{{"topic", "/chatter"}}, ""},
      {"later duplicate wins", str("type=a") + str("md5sum=*") + str("type=b"), Header{{"type", "b"}, {"md5sum", "*"}},
       ""},
      {"value keeps everything after the first =", str("message_definition=byte DEBUG=1\na==b"),
       Header{{"message_definition", "byte DEBUG=1\na==b"}}, ""},
      {"empty key and empty value", str("=v") + str("k="), Header{{"", "v"}, {"k", ""}}, ""},
      {"field without =", str("topic=/a") + str("latching"), std::nullopt,
       "Map rows need to have a format of key=value"},
      {"empty field has no =", str(""), std::nullopt, "Map rows need to have a format of key=value"},
      {"field running past the end stops the reading", str("a=1") + u32(50) + "b=2", Header{{"a", "1"}}, ""},
      {"length cut short stops the reading", str("a=1") + std::string("\x05\x00", 2), Header{{"a", "1"}}, ""},
      {"field not UTF-8", str("a=1") + str("b=\xFF"), std::nullopt,
       "Header field is not valid UTF-8: invalid utf-8 sequence of 1 bytes from index 2"},
      {"field ending inside a UTF-8 sequence", str("b=\xC3"), std::nullopt,
       "Header field is not valid UTF-8: incomplete utf-8 byte sequence from index 2"},
      {"UTF-8 text is fine", str("callerid=/gr\xC3\xBC\xC3\x9F"), Header{{"callerid", "/gr\xC3\xBC\xC3\x9F"}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto header = parse_header_fields(c.fields);
    if (c.header) {
      ASSERT_TRUE(header) << header.error().text();
      EXPECT_EQ(*header, *c.header);
    } else {
      ASSERT_FALSE(header);
      EXPECT_EQ(header.error().text(), c.error);
      EXPECT_EQ(header.error().kind(), ErrorKind::protocol);
    }
  }
}

}  // namespace
}  // namespace graph::tcpros

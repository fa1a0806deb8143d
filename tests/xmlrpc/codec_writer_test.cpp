/*
 * Pins the exact bytes that the writer produces. append_value turns one value into its element and
 * calls itself a level deeper for arrays and structs, and write_call and write_response put a
 * declaration and an envelope around such elements. check_writable is a separate step that looks
 * through a value for characters XML 1.0 cannot hold. Doubles get their own test because they are
 * written without an exponent at any magnitude.
 */
#include "graph/xmlrpc/value_writer.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace graph::xmlrpc {
namespace {

// The writer appends to the string it is given, so starting from an empty one leaves just the
// element for this value.
std::string written(const Value& value) {
  std::string out;
  append_value(out, value);
  return out;
}

TEST(CodecWriter, EncodesEachKind) {
  // Integers are tagged i4, and a whole double such as 3.0 is written as 3, so its tag alone keeps
  // it a double. Quotes stay as they are because texts are placed in element content and not in
  // attributes. Four bytes need base64 padding: foob becomes Zm9vYg==. Empty texts, arrays and
  // structs still get their full elements, and members come out sorted by name, so a precedes b&<.
  const std::pair<Value, std::string_view> cases[] = {
      {Value(std::int32_t{42}), "<value><i4>42</i4></value>"},
      {Value(std::int32_t{-7}), "<value><i4>-7</i4></value>"},
      {Value(std::numeric_limits<std::int32_t>::min()), "<value><i4>-2147483648</i4></value>"},
      {Value(true), "<value><boolean>1</boolean></value>"},
      {Value(false), "<value><boolean>0</boolean></value>"},
      {Value("a&b<c>d"), "<value><string>a&amp;b&lt;c&gt;d</string></value>"},
      {Value("\"quoted\" 'x' \n"), "<value><string>\"quoted\" 'x' \n</string></value>"},
      {Value(""), "<value><string></string></value>"},
      {Value(2.5), "<value><double>2.5</double></value>"},
      {Value(3.0), "<value><double>3</double></value>"},
      {Value(DateTime{"2026<&"}), "<value><dateTime.iso8601>2026&lt;&amp;</dateTime.iso8601></value>"},
      {Value(Base64{'f', 'o', 'o', 'b'}), "<value><base64>Zm9vYg==</base64></value>"},
      {Value(Base64{}), "<value><base64></base64></value>"},
      {Value(Array{}), "<value><array><data></data></array></value>"},
      {Value(Array{Value(std::int32_t{1}), Value(Array{Value("x")})}),
       "<value><array><data><value><i4>1</i4></value><value><array><data><value><string>x</string></value>"
       "</data></array></value></data></array></value>"},
      {Value(Struct{{"b&<", Value(std::int32_t{2})}, {"a", Value(Struct{})}}),
       "<value><struct><member><name>a</name><value><struct></struct></value></member>"
       "<member><name>b&amp;&lt;</name><value><i4>2</i4></value></member></struct></value>"},
  };
  for (const auto& [value, xml] : cases) EXPECT_EQ(written(value), xml);
}

// Every text goes out so that an XML parser reads back exactly these characters:
// markup characters as entities, a carriage return as a reference (a parser would
// turn a raw one into a line feed).
TEST(CodecWriter, EscapesTextsSoTheyReadBackUnchanged) {
  // Escaping the closing angle bracket matters for the first row, since a raw ]]> is not allowed
  // in element content. An ampersand is escaped even where it already starts an entity, so &amp;
  // becomes &amp;amp; and reads back as the original five characters. Tabs, line feeds and
  // multi-byte characters pass through unchanged.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a]]>b", "a]]&gt;b"},
      {"cr\rhere", "cr&#13;here"},
      {"\r\n", "&#13;\n"},
      {"tab\tand\nline", "tab\tand\nline"},
      {"<a href='x'>&amp;</a>", "&lt;a href='x'&gt;&amp;amp;&lt;/a&gt;"},
      {"\x7f d\xc3\xa9j\xc3\xa0 \xef\xbf\xbd \xf0\x9f\x98\x80",
       "\x7f d\xc3\xa9j\xc3\xa0 \xef\xbf\xbd \xf0\x9f\x98\x80"},
  };
  for (const auto& [text, escaped] : cases) {
    // Owned strings are needed for joining with the literals below.
    const std::string t(text), e(escaped);
    // The same text is tried as a string, a date-time, a member name and a method name, because
    // each of these could be written without escaping independently of the others.
    EXPECT_EQ(written(Value(t)), "<value><string>" + e + "</string></value>") << text;
    EXPECT_EQ(written(Value(DateTime{t})), "<value><dateTime.iso8601>" + e + "</dateTime.iso8601></value>") << text;
    EXPECT_EQ(
        written(Value(Struct{{t, Value(true)}})),
        "<value><struct><member><name>" + e + "</name><value><boolean>1</boolean></value></member></struct></value>")
        << text;
    EXPECT_EQ(write_call(t, {}),
              "<?xml version=\"1.0\"?><methodCall><methodName>" + e + "</methodName><params></params></methodCall>\n");
  }
}

// Texts that XML 1.0 has no way to carry are refused before anything is written.
TEST(CodecWriter, RefusesTextsThatXmlCannotCarry) {
  // An empty reason means that the text is accepted. U+FFFD and U+10FFFF are the allowed
  // neighbours of refused characters, so they guard the edges of the ranges. The zero character
  // needs an explicit length, as a plain literal would end before it. A lone lead byte at the end
  // of a text is reported as incomplete, and a byte that can never fit as invalid.
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"plain", std::nullopt},
      {"\t\n\r", std::nullopt},
      {"\x7f", std::nullopt},
      {"\xef\xbf\xbd", std::nullopt},      // U+FFFD
      {"\xf4\x8f\xbf\xbf", std::nullopt},  // U+10FFFF
      {"one\x01two", "character U+0001 at index 3"},
      {std::string_view("\0", 1), "character U+0000 at index 0"},
      {"\x1b[0m", "character U+001B at index 0"},
      {"ab\x1f", "character U+001F at index 2"},
      {"x\xef\xbf\xbe", "character U+FFFE at index 1"},
      {"\xef\xbf\xbf", "character U+FFFF at index 0"},
      {"a\xff", "invalid utf-8 sequence of 1 bytes from index 1"},
      {"\xed\xa0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // a surrogate
      {"\xc3", "incomplete utf-8 byte sequence from index 0"},
  };
  for (const auto& [text, reason] : cases) {
    const std::string t(text);
    // Puts the text at the top, in a date-time, two arrays deep behind a valid element, in a
    // member's value and in a member's name. The check must descend into all of them and look at
    // names as well as values.
    const Value placed[] = {Value(t), Value(DateTime{t}), Value(Array{Value(std::int32_t{1}), Value(Array{Value(t)})}),
                            Value(Struct{{"name", Value(t)}}), Value(Struct{{t, Value(std::int32_t{1})}})};
    for (const auto& value : placed) {
      auto checked = check_writable(value);
      if (!reason) {
        // The streamed part is evaluated only when the expectation fails, so error() is reached
        // only if there is an error.
        EXPECT_TRUE(checked) << testing::PrintToString(t) << ": " << checked.error().text();
        continue;
      }
      ASSERT_FALSE(checked) << testing::PrintToString(t);
      // The index counts from the start of the offending text and not of the whole value, so the
      // message is identical for all five placements.
      EXPECT_EQ(checked.error().text(), "XML 1.0 cannot carry this text: " + std::string(*reason));
    }
  }
  // Bytes travel as base64, so any byte goes.
  EXPECT_TRUE(check_writable(Value(Base64{0, 1, 0x1f, 0xff})));
}

TEST(CodecWriter, DoublesAreShortestFixedNotation) {
  // The digits are the fewest that identify the number, so 0.1 stays 0.1, and the exponent is
  // written out as zeros: 1e21 becomes a 1 with 21 zeros. Not-a-number and the infinities have no
  // digits and use the words that the reader accepts.
  const std::pair<double, std::string_view> cases[] = {
      {1.0, "1"},
      {0.1, "0.1"},
      {-0.5, "-0.5"},
      {0.0, "0"},
      {1e21, "1000000000000000000000"},
      {1e-7, "0.0000001"},
      {123456.789, "123456.789"},
      {std::nan(""), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& [number, text] : cases) {
    std::string out;
    append_double_text(out, number);
    EXPECT_EQ(out, text);
  }
  // The largest double is about 1.8e308, which takes 309 digits when written in full. It shows
  // that the text may far exceed the size of an ordinary number buffer.
  std::string largest;
  append_double_text(largest, std::numeric_limits<double>::max());
  EXPECT_EQ(largest.size(), 309u);
  // Finding no other character proves that there is no sign, point or exponent.
  EXPECT_EQ(largest.find_first_not_of("0123456789"), std::string::npos);
  std::string smallest;
  append_double_text(smallest, std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(smallest.substr(0, 7), "0.00000");
  // Parsing leaves this variable untouched on failure, so starting from 0 makes a failed parse
  // show up as a mismatch below.
  double back = 0;
  std::from_chars(smallest.data(), smallest.data() + smallest.size(), back);
  EXPECT_EQ(back, std::numeric_limits<double>::denorm_min());
}

TEST(CodecWriter, CallIsOneLineEndingInALineFeed) {
  // Arguments become one param each, in the given order. The single line feed comes after the
  // closing tag.
  EXPECT_EQ(write_call("getParam", {Value("/listener"), Value("/a&b")}),
            "<?xml version=\"1.0\"?><methodCall><methodName>getParam</methodName><params>"
            "<param><value><string>/listener</string></value></param>"
            "<param><value><string>/a&amp;b</string></value></param></params></methodCall>\n");
  // Without arguments an empty params element is still written, and the method name is escaped
  // like any other text.
  EXPECT_EQ(write_call("a<b", {}),
            "<?xml version=\"1.0\"?><methodCall><methodName>a&lt;b</methodName><params></params></methodCall>\n");
}

TEST(CodecWriter, ResponseHoldsOneParam) {
  // An array passed here stays one param and is not spread over three, so a reply of code, message
  // and value travels as a nested array.
  EXPECT_EQ(write_response(Value(Array{Value(std::int32_t{1}), Value("PID"), Value(std::int32_t{77})})),
            "<?xml version=\"1.0\"?><methodResponse><params><param><value><array><data>"
            "<value><i4>1</i4></value><value><string>PID</string></value><value><i4>77</i4></value>"
            "</data></array></value></param></params></methodResponse>\n");
}

}  // namespace
}  // namespace graph::xmlrpc

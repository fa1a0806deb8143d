// Damaged bodies: whatever the bytes, the readers give a value or a failure, never a
// crash (the sanitizers watch the Linux build).

#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "graph/xmlrpc/value_reader.hpp"
#include "graph/xmlrpc/value_writer.hpp"

namespace graph::xmlrpc {
namespace {

TEST(CodecMutation, DamagedBodiesFailCleanly) {
  // The two bodies cover nested arrays, a struct, binary data, a date and escaped characters. The
  // member named faultCode sits deep inside an ordinary reply, which must not make it a fault.
  const std::string response =
      write_response(Value(Array{Value(1), Value("a & b"),
                                 Value(Array{Value(2.5), Value(Base64{1, 2, 3}), Value(DateTime{"t"}),
                                             Value(Struct{{"k", Value(true)}, {"faultCode", Value("<v>")}})})}));
  const std::string call = write_call("m", {Value("x"), Value(Array{Value(Array{Value("TCPROS")})})});
  // Fragments that open, close or break markup, and references to characters XML does not allow.
  // The zero byte is built by length, since a literal would end before it.
  const std::string pieces[] = {"<",       ">",        "/",         "&",           "&#0;", "&#x110000;",
                                "<value>", "</value>", "<![CDATA[", "]]>",         "<!--", std::string(1, '\0'),
                                "\xff",    " ",        "<value/>",  "<!DOCTYPE x>"};
  // The fixed seed and the plain remainders make each run damage the bodies in the same way, so a
  // failure can be repeated.
  std::mt19937 random(20261220);
  for (const std::string* base : {&response, &call}) {
    for (int round = 0; round < 3000; ++round) {
      std::string body = *base;
      const int edits = 1 + static_cast<int>(random() % 4);
      for (int e = 0; e < edits; ++e) {
        // The position may equal the size: inserting then appends, while erasing and cutting
        // change nothing. The added 1 also avoids a remainder by zero once the body is empty.
        const std::size_t at = random() % (body.size() + 1);
        switch (random() % 3) {
          case 0: body.insert(at, pieces[random() % std::size(pieces)]); break;
          // Takes out 0 to 7 bytes; erase stops at the end of the body by itself.
          case 1: body.erase(at, random() % 8); break;
          default: body.resize(at); break;
        }
      }
      // What is read at all must survive being written and read again unchanged.
      if (auto read = read_response(body); read && std::holds_alternative<Array>(*read)) {
        // The reply's values travel through a call, whose reader gives back the parameters to
        // compare.
        const Value params(std::get<Array>(*read));
        auto again = read_call(write_call("m", std::get<Array>(*read)));
        ASSERT_TRUE(again) << body;
        EXPECT_EQ(Value(again->params), params) << body;
      }
      // Each damaged body is offered to both readers, whichever of the two it came from.
      if (auto called = read_call(body)) {
        auto again = read_call(write_call(called->method, called->params));
        ASSERT_TRUE(again) << body;
        EXPECT_EQ(*again, *called) << body;
      }
    }
  }
}

TEST(CodecMutation, RefusesCharactersThatXmlDoesNotAllow) {
  // The value goes in unescaped, and the view's length keeps an embedded zero byte.
  auto wrapped = [](std::string_view value) {
    return "<methodResponse><params><param><value>" + std::string(value) + "</value></param></params></methodResponse>";
  };
  // No text means the body must be refused. The decimal reference 1114112 is 0x110000, one past
  // the last character. A raw CR LF is read as a single LF, whereas a CR written as a reference
  // stays.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {wrapped("a&#0;b"), std::nullopt},  // would cut the text short
      {wrapped("&#xD800;"), std::nullopt},
      {wrapped("&#1114112;"), std::nullopt},
      {wrapped("&#x1F;"), std::nullopt},
      {wrapped("&#;"), std::nullopt},
      {wrapped("&#x;"), std::nullopt},
      {wrapped("&#12a;"), std::nullopt},
      {wrapped("&#65"), std::nullopt},
      {wrapped("&#99999999999999999999;"), std::nullopt},
      {wrapped(std::string("a\0b", 3)), std::nullopt},
      {wrapped("a\x01b"), std::nullopt},
      {wrapped("caf\xC3"), std::nullopt},
      {wrapped("\xff"), std::nullopt},
      {wrapped("&#65;&#x10FFFF;&#9;"), "A\xF4\x8F\xBF\xBF"},
      {wrapped("caf\xC3\xA9 \x7F"), "caf\xC3\xA9 \x7F"},
      {wrapped("<![CDATA[&#0;]]>"), "&#0;"},
      {wrapped("<string>a<!-- &#0; -->b</string>"), "ab"},
      {wrapped("a&#13;b\r\nc"), "a\rb\nc"},
  };
  for (const auto& [body, text] : cases) {
    auto read = read_response(body);
    if (!text) {
      ASSERT_FALSE(read) << testing::PrintToString(body);
      // Each refusal gives the same text, whatever was wrong with the character.
      EXPECT_EQ(read.error().text(), kUnparseableResponse);
      continue;
    }
    ASSERT_TRUE(read) << testing::PrintToString(body);
    EXPECT_EQ(std::get<Array>(*read), Array{Value(*text)}) << testing::PrintToString(body);
  }
}

}  // namespace
}  // namespace graph::xmlrpc

/*
 * Feeds message definitions, a first text followed by sections behind separator lines, to
 * parse_full_text. Accepted inputs must split into the expected types and texts, and full_text
 * must then give the input back unchanged. Rejected inputs must fail with a definition error whose
 * line number counts from the top of the whole input, not from the start of the section.
 */
#include "graph/msgs/full_text_parser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace graph::msgs {
namespace {

const std::string kRule(80, '=');

std::vector<std::string> types_of(const DefinitionSet& set) {
  std::vector<std::string> out;
  for (const auto& definition : set.definitions()) out.push_back(definition.type);
  return out;
}

TEST(FullTextParser, SectionsRoundTrip) {
  struct Case {
    std::string type;
    std::string full_text;
    std::vector<std::string> types;
    std::vector<std::string> texts;
  } cases[] = {
      {"p/A", "int32 x", {"p/A"}, {"int32 x"}},
      {"p/A", "", {"p/A"}, {""}},
      // Bare names resolve against each section's own package; Header is std_msgs'.
      {"p/A",
       "B b\nHeader h\n\n" + kRule + "\nMSG: p/B\nq/C c\n" + kRule + "\nMSG: q/C\nD d\n" + kRule +
           "\nMSG: q/D\nint8 y\n" + kRule + "\nMSG: std_msgs/Header\nuint32 seq\n",
       {"p/A", "p/B", "q/C", "q/D", "std_msgs/Header"},
       {"B b\nHeader h\n", "q/C c", "D d", "int8 y", "uint32 seq\n"}},
      // A text that ends without a line feed before the separator.
      {"p/A", "B b\n" + kRule + "\nMSG: p/B\nint8 y", {"p/A", "p/B"}, {"B b", "int8 y"}},
  };
  for (const auto& c : cases) {
    const Result<DefinitionSet> set = parse_full_text(c.type, c.full_text);
    ASSERT_TRUE(set.has_value()) << c.full_text << ": " << set.error().chain();
    EXPECT_EQ(types_of(*set), c.types);
    // Bounded by both sizes: the type check above does not stop the test, so a result with too few
    // definitions must not be read past its end.
    for (std::size_t i = 0; i < c.texts.size() && i < set->definitions().size(); ++i)
      EXPECT_EQ(set->definitions()[i].text, c.texts[i]) << c.types[i];
    // The line feed in front of a separator is no part of the text before it: "B b\nHeader h\n\n"
    // is kept as "B b\nHeader h\n", and rebuilding has to put that line feed back.
    EXPECT_EQ(set->full_text(c.type), c.full_text);
  }
}

TEST(FullTextParser, Errors) {
  struct Case {
    std::string full_text;
    std::string error;
  } cases[] = {
      {"int32 x\nnope y", "message_definition:2: unknown built-in type 'nope'"},
      {"B b\n" + kRule + "\nMSG: p/B\nint32 x\nint32 x", "message_definition:5: name 'x' used twice"},
      {"B b\n" + kRule + "\np/B\nint32 x", "message_definition:3: expected 'MSG: package/Type' after the separator"},
      {"B b\n" + kRule, "message_definition:3: expected 'MSG: package/Type' after the separator"},
      {"B b\n" + kRule + "\nMSG: B\n", "message_definition:3: bad message type name 'B'"},
      {"B b\n" + kRule + "\nMSG: p/A\n", "message_definition:3: message type 'p/A' is defined already"},
      {"B b\n" + kRule + "\nMSG: p/B\nint8 y\n" + kRule + "\nMSG: p/B\n",
       "message_definition:6: message type 'p/B' is defined already"},
      {"B b\nC c\n" + kRule + "\nMSG: p/B\nint8 y\n",
       "message_definition:2: unknown message type 'p/C' (field 'c' of p/A)"},
      {"B b\n" + kRule + "\nMSG: p/B\nA a\n", "message_definition:4: cycle of message types: p/A -> p/B -> p/A"},
  };
  for (const auto& c : cases) {
    const Result<DefinitionSet> set = parse_full_text("p/A", c.full_text);
    ASSERT_FALSE(set.has_value()) << c.full_text;
    EXPECT_EQ(set.error().kind(), ErrorKind::definition);
    EXPECT_EQ(set.error().chain(), c.error) << c.full_text;
  }
}

}  // namespace
}  // namespace graph::msgs

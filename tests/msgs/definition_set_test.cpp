/*
 * Checks what a DefinitionSet works out across several definitions: the text behind each MD5 sum,
 * the sum itself, the dependencies in order, and the full text with the dependencies attached.
 * Definitions are parsed first and then added with add, which does not look up the types they use;
 * check and the queries report missing types and cycles. The last test compares the node's
 * built-in type identities with what the set computes from their texts.
 */
#include "graph/msgs/definition_set.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "graph/msgs/definition_parser.hpp"
#include "graph/msgs/full_text_parser.hpp"
#include "graph/msgs/type_identity.hpp"
#include "graph/util/md5.hpp"

namespace graph::msgs {
namespace {

// A set made of (type, text) pairs, each from "<type>.msg".
DefinitionSet set_of(std::vector<std::pair<std::string, std::string>> texts) {
  // Uses EXPECT and not ASSERT because the function returns a value, and ASSERT only compiles in
  // functions returning void. A definition that failed to parse is therefore skipped by hand.
  DefinitionSet set;
  for (const auto& [type, text] : texts) {
    const std::string source = type + ".msg";
    Result<MessageDefinition> definition = parse_definition(type, text, DefinitionSource{source});
    EXPECT_TRUE(definition.has_value()) << type;
    if (definition) {
      EXPECT_TRUE(set.add(std::move(*definition)).has_value()) << type;
    }
  }
  return set;
}

// Parentheses are needed: with braces this would be a string of the two characters with codes 80
// and '='.
const std::string kRule(80, '=');

TEST(DefinitionSet, Md5TextAndFullText) {
  const DefinitionSet set = set_of({
      {"p/Top", "# top\nuint8 K=7 # seven\nstring S= a # b \nHeader h\np/Mid[] mids\nbyte[4] raw\nMid m2\nchar c"},
      {"p/Mid", "Leaf leaf\nq/Other o\n"},
      {"p/Leaf", "float64[] values"},
      {"q/Other", "p/Leaf again\nstd_msgs/Header h\n"},
      {"std_msgs/Header", "uint32 seq\ntime stamp\nstring frame_id\n"},
  });
  // The sums are built from the innermost type outwards, because a field of message type enters
  // the text as the sum of that type in place of its name. "p/Leaf again" becomes the leaf's sum
  // followed by " again".
  const std::string header_md5 = util::md5_hex("uint32 seq\ntime stamp\nstring frame_id");
  const std::string leaf_md5 = util::md5_hex("float64[] values");
  const std::string other_md5 = util::md5_hex(leaf_md5 + " again\n" + header_md5 + " h");
  const std::string mid_md5 = util::md5_hex(leaf_md5 + " leaf\n" + other_md5 + " o");
  // Constants first as written, then the fields; a nested array is just its sum.
  const std::string top_text =
      "uint8 K=7\nstring S=a # b\n" + header_md5 + " h\n" + mid_md5 + " mids\nbyte[4] raw\n" + mid_md5 + " m2\nchar c";
  // Comments and extra spaces are gone, but the "#" in the string constant stays, as it belongs to
  // the value. Built-in types keep their spelling and brackets, as in "byte[4] raw".
  EXPECT_EQ(set.md5_text("p/Top"), top_text);
  EXPECT_EQ(set.md5sum("p/Top"), util::md5_hex(top_text));
  EXPECT_EQ(set.md5sum("p/Mid"), mid_md5);
  EXPECT_EQ(set.md5sum("std_msgs/Header"), header_md5);

  // Depth-first in the order of first use, each once.
  EXPECT_EQ(set.dependencies("p/Top"), (std::vector<std::string>{"std_msgs/Header", "p/Mid", "p/Leaf", "q/Other"}));
  EXPECT_EQ(set.dependencies("p/Leaf"), std::vector<std::string>{});
  EXPECT_EQ(set.full_text("p/Leaf"), "float64[] values");
  // Unlike the MD5 text, this keeps each definition as written. A line end is added before every
  // rule, so a text that already ends in one, like p/Mid, leaves a blank line there, and p/Leaf
  // does not.
  EXPECT_EQ(set.full_text("p/Mid"), "Leaf leaf\nq/Other o\n\n" + kRule + "\nMSG: p/Leaf\nfloat64[] values\n" + kRule +
                                        "\nMSG: q/Other\np/Leaf again\nstd_msgs/Header h\n\n" + kRule +
                                        "\nMSG: std_msgs/Header\nuint32 seq\ntime stamp\nstring frame_id\n");
}

TEST(DefinitionSet, Errors) {
  // The type is the one asked for, while the error names the definition that holds the faulty
  // field. In the last row the query starts at p/A, but the reported cycle is just the loop
  // itself, p/B -> p/C -> p/B.
  struct Case {
    std::vector<std::pair<std::string, std::string>> texts;
    std::string type;
    std::string error;
  } cases[] = {
      {{{"p/A", "B b"}}, "p/B", "unknown message type 'p/B'"},
      {{{"p/A", "int32 x\nB b"}}, "p/A", "p/A.msg:2: unknown message type 'p/B' (field 'b' of p/A)"},
      {{{"p/A", "B b"}, {"p/B", "q/C[] c"}}, "p/A", "p/B.msg:1: unknown message type 'q/C' (field 'c' of p/B)"},
      {{{"p/A", "A self"}}, "p/A", "p/A.msg:1: cycle of message types: p/A -> p/A"},
      {{{"p/A", "int8 x\nB b"}, {"p/B", "C c"}, {"p/C", "uint8 y\nB[] back"}},
       "p/A",
       "p/C.msg:2: cycle of message types: p/B -> p/C -> p/B"},
  };
  for (const auto& c : cases) {
    const DefinitionSet set = set_of(c.texts);
    const Status checked = set.check(c.type);
    ASSERT_FALSE(checked.has_value()) << c.error;
    EXPECT_EQ(checked.error().kind(), ErrorKind::definition);
    EXPECT_EQ(checked.error().chain(), c.error);
    // Every type of the set is checked, and each case has one at fault.
    EXPECT_FALSE(set.check_all().has_value()) << c.error;
    // Each query has to report the same error as check, so callers need not call check first.
    EXPECT_EQ(set.md5sum(c.type).error().chain(), c.error);
    EXPECT_EQ(set.md5_text(c.type).error().chain(), c.error);
    EXPECT_EQ(set.full_text(c.type).error().chain(), c.error);
    EXPECT_EQ(set.dependencies(c.type).error().chain(), c.error);
  }
}

TEST(DefinitionSet, ATypeIsAddedOnce) {
  DefinitionSet set = set_of({{"p/A", "int32 x"}});
  Result<MessageDefinition> again = parse_definition("p/A", "int32 y", DefinitionSource{"other/A.msg"});
  ASSERT_TRUE(again.has_value());
  // Remembered before the second add, to show that a refused definition neither replaces nor moves
  // the first one.
  const MessageDefinition* first = set.find("p/A");
  const Status added = set.add(std::move(*again));
  ASSERT_FALSE(added.has_value());
  // The error carries the source of the newcomer, not that of the definition already held.
  EXPECT_EQ(added.error().chain(), "other/A.msg: message type 'p/A' is defined already");
  EXPECT_EQ(set.find("p/A"), first);
  EXPECT_EQ(set.find("p/A")->fields[0].name, "x");
  EXPECT_EQ(set.find("p/B"), nullptr);
}

// A chain far deeper than any real message: the walk holds no recursion.
TEST(DefinitionSet, DeepNesting) {
  DefinitionSet set;
  constexpr int kDepth = 10000;
  for (int i = 0; i < kDepth; ++i) {
    // Each type uses the next one, T0 -> T1 and so on, up to T9999, which ends the chain with a
    // plain field.
    const std::string text = i + 1 < kDepth ? "T" + std::to_string(i + 1) + " next" : "int32 end";
    Result<MessageDefinition> definition = parse_definition("p/T" + std::to_string(i), text, DefinitionSource{"deep"});
    ASSERT_TRUE(definition.has_value());
    ASSERT_TRUE(set.add(std::move(*definition)).has_value());
  }
  const Result<std::vector<std::string>> dependencies = set.dependencies("p/T0");
  ASSERT_TRUE(dependencies.has_value());
  // The type itself is not among its dependencies, which leaves 10000 - 1 = 9999, the deepest one
  // last.
  EXPECT_EQ(dependencies->size(), kDepth - 1u);
  EXPECT_EQ(dependencies->back(), "p/T" + std::to_string(kDepth - 1));
  EXPECT_TRUE(set.md5sum("p/T0").has_value());
}

// The node's constant identities are what the definitions compute from their texts.
TEST(DefinitionSet, TheNodesTypeIdentities) {
  for (const TypeIdentity* identity : {&kStdStringType, &kRosoutLogType, &kClockType}) {
    const Result<DefinitionSet> set = parse_full_text(identity->name, identity->definition);
    ASSERT_TRUE(set.has_value()) << identity->name << ": " << set.error().chain();
    EXPECT_EQ(set->md5sum(identity->name), std::string(identity->md5sum)) << identity->name;
    // Has to match byte for byte, so the constant's text must list its dependencies in the order
    // of first use, with the same separators.
    EXPECT_EQ(set->full_text(identity->name), std::string(identity->definition)) << identity->name;
  }
}

}  // namespace
}  // namespace graph::msgs

/*
 * Checks how paths become global names, how a name yields its segments and parent, and which
 * single segments are allowed. The tables compare through shown, which turns a name or an error
 * into one string.
 */
#include "graph/names/global_name.hpp"

#include <gtest/gtest.h>

#include "tests/names/shown.hpp"

namespace graph::names {
namespace {

using test::illegal;
using test::kEmptyName;
using test::kRootHasNoParent;
using test::shown;

// Trailing slashes are dropped before the split, so "/a/b///" is fine while "//a" has an empty
// segment. The root is written as "", not "/".
TEST(GlobalName, PathsCheckSegmentByTheRules) {
  const struct {
    std::string path, expected;
  } cases[] = {
      {"/a", "/a"},
      {"/a/b/", "/a/b"},
      {"/a/b///", "/a/b"},
      {"/", ""},
      {"///", ""},
      {"", ""},
      {"/9lives/_x/~y/A~_1", "/9lives/_x/~y/A~_1"},  // any allowed character may lead
      {"/a//b", kEmptyName},
      {"//a", kEmptyName},
      {"/a.b", illegal("a.b")},
      {"/a/..", illegal("..")},
      {"/ok/a-b/c", illegal("a-b")},
      {"/a b", illegal("a b")},
      {"/a\tb", illegal("a\tb")},
      {"/gr\xC3\xBC\xC3\x9F", illegal("gr\xC3\xBC\xC3\x9F")},
      {"/a:=b", illegal("a:=b")},
      {"/x y//z", illegal("x y")},  // the first bad segment decides
      {"/x//y z", kEmptyName},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(GlobalName::from_path(c.path)), c.expected) << c.path;
}

// A parent that is the root differs from having no parent: "/listener" gives "", the root itself
// gives an error.
TEST(GlobalName, ParentDropsTheLastSegmentAndTheRootHasNone) {
  auto name = GlobalName::from_path("/robot/arm/joint");
  ASSERT_TRUE(name);
  EXPECT_EQ(name->segments(), (std::vector<std::string_view>{"robot", "arm", "joint"}));
  EXPECT_EQ(shown(name->parent()), "/robot/arm");
  EXPECT_EQ(shown(GlobalName::from_path("/listener")->parent()), "");
  EXPECT_EQ(shown(GlobalName().parent()), kRootHasNoParent);
  EXPECT_TRUE(GlobalName().segments().empty());
}

// Digits and '~' may stand first, as in paths.
TEST(GlobalName, SegmentCheckAgreesWithPaths) {
  for (std::string_view segment : {"a", "_", "~", "0", "Z_9~"}) EXPECT_TRUE(is_valid_segment(segment)) << segment;
  for (std::string_view segment : {"", "a/b", "a.b", "a-b", " ", "\xC3\xA9"}) {
    EXPECT_FALSE(is_valid_segment(segment)) << segment;
  }
}

}  // namespace
}  // namespace graph::names

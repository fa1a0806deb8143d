/*
 * Checks how names become global ones, in three layers: resolve() applies namespace and node name,
 * read_remappings() turns "from:=to" arguments into a table resolved on both sides, and
 * Resolver::translate() resolves a name and then looks it up in that table. An Identity is needed
 * before either side of a remapping can be read, and the same one is then given to the Resolver.
 * Most outcomes are compared as single strings through shown(), so success and failure fit in one
 * table column.
 */
#include "graph/names/resolver.hpp"

#include <gtest/gtest.h>

#include "graph/names/resolve.hpp"
#include "tests/names/shown.hpp"

namespace graph::names {
namespace {

using test::illegal;
using test::kEmptyName;
using test::shown;

// On failure the test is marked failed and goes on with an empty Identity.
Identity identity_in(std::string namespace_text, std::string node_name = "listener") {
  auto identity = form_identity(Settings{.master_uri = "http://m:1/",
                                         .host_name = "localhost",
                                         .namespace_text = std::move(namespace_text),
                                         .node_name = std::move(node_name)});
  EXPECT_TRUE(identity) << identity.error().render();
  return identity.value_or(Identity{});
}

// The program path first, then the user's arguments.
std::vector<std::string> command_line(std::vector<std::string> user_arguments) {
  // Without this entry the first user argument would be skipped as the program path.
  user_arguments.insert(user_arguments.begin(), "listener.exe");
  return user_arguments;
}

TEST(Resolve, RelativePrivateAndGlobalNames) {
  const Identity root = identity_in("");
  const Identity robot = identity_in("robot");
  // The same text is resolved in the root namespace and in "robot". Only relative and "~" names
  // differ between the columns; global names ignore the namespace. One trailing slash is dropped,
  // but an empty part elsewhere is an error, and "/" alone gives the root, whose text is empty. An
  // illegal character is reported with the part that holds it: "ok/my topic" names just "my
  // topic".
  const struct {
    std::string text, in_root, in_robot;
  } cases[] = {
      {"chatter", "/chatter", "/robot/chatter"},
      {"a/b", "/a/b", "/robot/a/b"},
      {"/chatter", "/chatter", "/chatter"},
      {"/a/b/", "/a/b", "/a/b"},
      {"chatter/", "/chatter", "/robot/chatter"},
      {"~news", "/listener/news", "/robot/listener/news"},
      {"~", "/listener", "/robot/listener"},
      {"~/", "/listener", "/robot/listener"},
      {"/", "", ""},
      {"/rosout", "/rosout", "/rosout"},
      {"9_~x", "/9_~x", "/robot/9_~x"},
      {"a~b/~", "/a~b/~", "/robot/a~b/~"},  // "~" inside a name is an ordinary character
      {"", kEmptyName, kEmptyName},
      {"a//b", kEmptyName, kEmptyName},
      {"~/x", kEmptyName, kEmptyName},
      {"//x", kEmptyName, kEmptyName},
      {"a.b", illegal("a.b"), illegal("a.b")},
      {"a-b", illegal("a-b"), illegal("a-b")},
      {"ok/my topic", illegal("my topic"), illegal("my topic")},
      {" ", illegal(" "), illegal(" ")},
      {"./x", illegal("."), illegal(".")},
      {"../x", illegal(".."), illegal("..")},
      {"caf\xC3\xA9", illegal("caf\xC3\xA9"), illegal("caf\xC3\xA9")},
      {"chatter:=news", illegal("chatter:=news"), illegal("chatter:=news")},
      {"~a:b", illegal("a:b"), illegal("a:b")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown(resolve(c.text, root)), c.in_root) << "'" << c.text << "' under /listener";
    EXPECT_EQ(shown(resolve(c.text, robot)), c.in_robot) << "'" << c.text << "' under /robot/listener";
  }
}

TEST(Remappings, ReadInCommandLineOrderAndResolvedBothSides) {
  // Five arguments are remappings. The rest are passed over without an error: no ":=" (listener,
  // a:b), a leading underscore (_p:=1, __name:=n), or more than one ":=" (x:=y:=z, :=:=).
  auto remappings = read_remappings(command_line({"a:=b", "chatter:=news", "a:=c", "~x:=/abs", "/g/:=rel", "listener",
                                                  "_p:=1", "__name:=n", "x:=y:=z", ":=:=", "a:b"}),
                                    identity_in("robot"));
  ASSERT_TRUE(remappings) << remappings.error().render();
  // Five remappings leave four entries, since a:=b and a:=c share the source /robot/a.
  EXPECT_EQ(remappings->size(), 4u);
  const auto destination = [&](std::string_view source) {
    // The table is keyed by resolved names, so sources are looked up as full paths; find gives a
    // null pointer when there is no entry.
    const GlobalName* found = remappings->find(*GlobalName::from_path(source));
    return found ? found->text() : std::string("(none)");
  };
  EXPECT_EQ(destination("/robot/a"), "/robot/c");  // the later one replaced a:=b
  EXPECT_EQ(destination("/robot/chatter"), "/robot/news");
  EXPECT_EQ(destination("/robot/listener/x"), "/abs");
  EXPECT_EQ(destination("/g"), "/robot/rel");
  EXPECT_EQ(destination("/robot/x"), "(none)");
}

TEST(Remappings, AnUnresolvableSideEndsTheReading) {
  // An empty side does not make the argument something other than a remapping: "x:=" is read as
  // one and fails when its empty destination is resolved.
  const struct {
    std::string argument, error;
  } cases[] = {
      {"x:=", kEmptyName},        {":=x", kEmptyName},        {":=", kEmptyName},
      {"a.b:=c", illegal("a.b")}, {"a:=b c", illegal("b c")}, {"a:=~/x", kEmptyName},
  };
  for (const auto& c : cases) {
    // A valid remapping ahead of the bad one does not save the result.
    auto remappings = read_remappings(command_line({"fine:=ok", c.argument}), identity_in(""));
    ASSERT_FALSE(remappings) << c.argument;
    EXPECT_EQ(remappings.error().render(), c.error) << c.argument;
  }
}

TEST(Remappings, TheProgramPathIsNeverARemapping) {
  // As a user argument "x:=" would be an error, so success with an empty table shows that the
  // first entry is not looked at.
  auto remappings = read_remappings(std::vector<std::string>{"x:="}, identity_in(""));
  ASSERT_TRUE(remappings);
  EXPECT_EQ(remappings->size(), 0u);
}

TEST(Translate, AppliesWholeNameRemappingsOnce) {
  const Identity identity = identity_in("");
  // The first two entries would form a chain, chatter to news to weather, if translation were
  // repeated.
  auto remappings = read_remappings(
      command_line({"chatter:=news", "news:=weather", "rosout:=log2", "/a:=/z", "~log_names:=/shared/log_names"}),
      identity);
  ASSERT_TRUE(remappings);
  const Resolver resolver(identity, std::move(*remappings));
  // The text is resolved first and the full result is looked up once, so "chatter" and "/chatter/"
  // both meet the entry for /chatter. Prefixes do not count: /a is remapped, /a/b and /aa are not.
  // A name that cannot be resolved gives its naming error.
  const struct {
    std::string text, expected;
  } cases[] = {
      {"chatter", "/news"},    // not chained on to /weather
      {"/chatter/", "/news"},  // matched after resolution
      {"news", "/weather"},
      {"/rosout", "/log2"},
      {"/a", "/z"},
      {"/a/b", "/a/b"},  // only whole names
      {"/aa", "/aa"},
      {"~log_names", "/shared/log_names"},
      {"/listener/log_names", "/shared/log_names"},
      {"/use_sim_time", "/use_sim_time"},
      {"a//b", kEmptyName},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(resolver.translate(c.text)), c.expected) << c.text;
  EXPECT_EQ(shown(resolver.resolve("chatter")), "/chatter") << "resolve leaves remappings alone";
}

TEST(Translate, ARemappingInANamespaceMatchesTheResolvedName) {
  const Identity identity = identity_in("/robot/");
  // The two sources stay apart after resolution: the first is stored as /robot/chatter, the second
  // as /chatter. The trailing slash of the namespace leaves no mark on the names.
  auto remappings = read_remappings(command_line({"chatter:=news", "/chatter:=/global_news"}), identity);
  ASSERT_TRUE(remappings);
  const Resolver resolver(identity, std::move(*remappings));
  EXPECT_EQ(shown(resolver.translate("chatter")), "/robot/news");
  EXPECT_EQ(shown(resolver.translate("/chatter")), "/global_news");
  EXPECT_EQ(shown(resolver.translate("/robot/chatter")), "/robot/news");
}

}  // namespace
}  // namespace graph::names

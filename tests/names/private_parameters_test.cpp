/*
 * Feeds whole argument lists to read_private_parameters and checks which entries become
 * parameters, under which full key, and what error ends the reading. Each test first builds a
 * Resolver, because a key depends on the node's namespace and on the remappings given at start.
 * Successful results are flattened to plain strings, so one vector comparison covers order, names,
 * keys and value texts.
 */
#include "graph/names/private_parameters.hpp"

#include <gtest/gtest.h>

namespace graph::names {
namespace {

// The identity must exist first: remappings are resolved against it, so in namespace "robot" the
// source ~rate stands for /robot/listener/rate.
Resolver resolver_for(std::string namespace_text, std::vector<std::string> remapping_arguments = {}) {
  auto identity = form_identity(Settings{.master_uri = "http://m:1/",
                                         .host_name = "localhost",
                                         .namespace_text = std::move(namespace_text),
                                         .node_name = "listener"});
  EXPECT_TRUE(identity);
  // read_remappings skips the first argument as the program path; without this entry the first
  // remapping would be lost.
  remapping_arguments.insert(remapping_arguments.begin(), "listener");
  auto remappings = read_remappings(remapping_arguments, *identity);
  EXPECT_TRUE(remappings);
  return Resolver(*identity, std::move(*remappings));
}

struct Expected {
  std::string name, key, value_text;
};

std::vector<Expected> listed(const std::vector<PrivateParameter>& parameters) {
  std::vector<Expected> out;
  for (const auto& p : parameters) out.push_back({p.name, p.key.text(), p.value_text});
  return out;
}

// Found by argument-dependent lookup when EXPECT_EQ compares the vectors, as PrintTo below is when
// a mismatch is printed.
bool operator==(const Expected& a, const Expected& b) {
  return a.name == b.name && a.key == b.key && a.value_text == b.value_text;
}
void PrintTo(const Expected& e, std::ostream* os) {
  *os << "(" << e.name << ", " << e.key << ", " << e.value_text << ")";
}

TEST(PrivateParameters, ListedInCommandLineOrderUnderTheFullName) {
  // Skipped here are the program path, although it looks like a parameter, entries without ":="
  // (chatter, _flag), one without a leading underscore (x:=y) and one with two (__name:=x). The
  // split is at the first ":=", so _a:=b:=c has the value "b:=c".
  auto parameters = read_private_parameters(
      std::vector<std::string>{"_ignored:=program-path", "_rate:=5", "chatter", "_:=5", "__name:=x", "_rate:=6",
                               "_a:=b:=c", "_ls:=[1, 2]", "_e:=", "_flag", "x:=y", "_~deep/er:='quoted'"},
      resolver_for(""));
  ASSERT_TRUE(parameters) << parameters.error().render();
  EXPECT_EQ(listed(*parameters), (std::vector<Expected>{
                                     {"~rate", "/listener/rate", "5"},
                                     {"~", "/listener", "5"},
                                     {"~rate", "/listener/rate", "6"},  // both are stored, in order
                                     {"~a", "/listener/a", "b:=c"},
                                     {"~ls", "/listener/ls", "[1, 2]"},
                                     {"~e", "/listener/e", ""},
                                     {"~~deep/er", "/listener/~deep/er", "'quoted'"},
                                 }));
}

TEST(PrivateParameters, NamesAreTranslatedInTheNamespaceWithRemappings) {
  auto parameters = read_private_parameters(std::vector<std::string>{"listener", "_rate:=5", "_log_names:=true"},
                                            resolver_for("robot", {"~rate:=/shared/rate"}));
  ASSERT_TRUE(parameters);
  // Only the key follows the remapping; the name stays as given, with "~" in place of the
  // underscore.
  EXPECT_EQ(listed(*parameters), (std::vector<Expected>{
                                     {"~rate", "/shared/rate", "5"},
                                     {"~log_names", "/robot/listener/log_names", "true"},
                                 }));
}

TEST(PrivateParameters, AnUntranslatableNameEndsTheReading) {
  // The error text quotes the whole name after "_" became "~", while the cause quotes just the
  // offending part.
  const struct {
    std::string argument, text, cause;
  } cases[] = {
      {"_a b:=1", "Failed to resolve name: ~a b",
       "Illegal character in 'a b' - limited to letters, numbers and underscores"},
      {"_/x:=1", "Failed to resolve name: ~/x", "Name in path is empty"},
      {"_a//b:=1", "Failed to resolve name: ~a//b", "Name in path is empty"},
      {"_a.b:=1", "Failed to resolve name: ~a.b",
       "Illegal character in 'a.b' - limited to letters, numbers and underscores"},
  };
  for (const auto& c : cases) {
    auto parameters =
        read_private_parameters(std::vector<std::string>{"listener", "_fine:=1", c.argument}, resolver_for(""));
    // The valid _fine:=1 comes first, yet the result is an error and not a partial list.
    ASSERT_FALSE(parameters) << c.argument;
    EXPECT_EQ(parameters.error().kind(), ErrorKind::unresolvable_parameter);
    EXPECT_EQ(parameters.error().text(), c.text);
    ASSERT_EQ(parameters.error().causes().size(), 1u);
    EXPECT_EQ(parameters.error().causes()[0].kind(), ErrorKind::naming);
    EXPECT_EQ(parameters.error().causes()[0].text(), c.cause);
  }
}

}  // namespace
}  // namespace graph::names

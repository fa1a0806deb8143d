/*
 * Checks how settings become a node's identity: its namespace, full name, caller id and bind
 * address. Each test builds Settings through with, passes them to form_identity and compares the
 * fields or the rendered error.
 */
#include "graph/names/identity.hpp"

#include <gtest/gtest.h>

#include "tests/names/shown.hpp"

namespace graph::names {
namespace {

using test::illegal;
using test::kEmptyName;
using test::kRootHasNoParent;

// The default host name is no loopback name, so tests that don't care about the host get the bind
// address 0.0.0.0.
Settings with(std::string namespace_text, std::string node_name, std::string host_name = "machine") {
  return Settings{.master_uri = "http://m:1/",
                  .host_name = std::move(host_name),
                  .namespace_text = std::move(namespace_text),
                  .node_name = std::move(node_name)};
}

// The namespace gains a leading slash if it has none and loses trailing ones, then the node name
// is added as one more segment. The node's namespace is the parent of the full name, so "robot"
// with an empty node name gives "/robot" and the parent "".
TEST(Identity, NamespaceFormsTheFullName) {
  const struct {
    std::string namespace_text, node_name;
    std::string expected_namespace, full_name, node_namespace;
  } cases[] = {
      {"", "listener", "", "/listener", ""},
      {"/", "listener", "", "/listener", ""},
      {"robot", "listener", "/robot", "/robot/listener", "/robot"},
      {"robot/", "listener", "/robot", "/robot/listener", "/robot"},
      {"/robot/", "listener", "/robot", "/robot/listener", "/robot"},
      {"a/b", "listener", "/a/b", "/a/b/listener", "/a/b"},
      {"robot", "", "/robot", "/robot", ""},  // an empty node name leaves the namespace itself
      {"", "~", "", "/~", ""},
  };
  for (const auto& c : cases) {
    auto identity = form_identity(with(c.namespace_text, c.node_name));
    ASSERT_TRUE(identity) << c.namespace_text << " " << identity.error().render();
    EXPECT_EQ(identity->namespace_text, c.expected_namespace) << c.namespace_text;
    EXPECT_EQ(identity->full_name.text(), c.full_name) << c.namespace_text;
    EXPECT_EQ(identity->caller_id(), c.full_name) << c.namespace_text;
    EXPECT_EQ(identity->node_namespace.text(), c.node_namespace) << c.namespace_text;
    EXPECT_EQ(identity->master_uri, "http://m:1/");
    EXPECT_EQ(identity->host_name, "machine");
  }
}

// The node name is checked as a single segment, so "/listener" is illegal instead of being split.
// With both parts empty the full name is the root, which has no parent, and that error is what
// comes back.
TEST(Identity, BadNamesEndInitialisation) {
  const struct {
    std::string namespace_text, node_name, error;
  } cases[] = {
      {"", "a/b", illegal("a/b")},
      {"robot", "/listener", illegal("/listener")},
      {"", "", kRootHasNoParent},
      {"/", "", kRootHasNoParent},
      {"///", "", kRootHasNoParent},
      {"//robot", "listener", kEmptyName},
      {"a//b", "listener", kEmptyName},
      {"my robot", "listener", illegal("my robot")},
      {"robot", "lis.tener", illegal("lis.tener")},
      {"robot",
       "n\xC3\xB6"
       "de",
       illegal("n\xC3\xB6"
               "de")},
  };
  for (const auto& c : cases) {
    auto identity = form_identity(with(c.namespace_text, c.node_name));
    ASSERT_FALSE(identity) << c.namespace_text << " " << c.node_name;
    EXPECT_EQ(identity.error().render(), c.error) << c.namespace_text << " " << c.node_name;
  }
}

// Only the exact text "localhost" or a text starting with "127." is bound as given. The comparison
// is by bytes: "LOCALHOST" and "127" without its dot both bind to 0.0.0.0.
TEST(Identity, BindAddressFollowsTheHostName) {
  const struct {
    std::string host_name, bind_address;
  } cases[] = {
      {"localhost", "localhost"},
      {"127.0.0.1", "127.0.0.1"},
      {"127.1.2.3", "127.1.2.3"},
      {"127.", "127."},
      {"127.example.com", "127.example.com"},  // a plain text prefix
      {"LOCALHOST", "0.0.0.0"},
      {"localhost.localdomain", "0.0.0.0"},
      {"127", "0.0.0.0"},
      {"10.0.0.5", "0.0.0.0"},
      {"machine", "0.0.0.0"},
      {"", "0.0.0.0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bind_address_for(c.host_name), c.bind_address) << c.host_name;
    // Checks that form_identity uses the same rule and leaves the host name itself unchanged.
    auto identity = form_identity(with("", "listener", c.host_name));
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->bind_address, c.bind_address) << c.host_name;
    EXPECT_EQ(identity->host_name, c.host_name) << "peers are told the host name";
  }
}

}  // namespace
}  // namespace graph::names

/*
 * Checks how read_settings picks the master URI, host name, namespace and node name from
 * arguments, environment variables and defaults. The environment and the machine's host name come
 * in through SettingsSources, which FakeSystem backs with a table and a fixed result, so all but
 * the last test are independent of the real machine. The host name has the longest search:
 * __hostname, __ip, ROS_HOSTNAME, ROS_IP, and only then the system.
 */
#include "graph/names/settings.hpp"

#include <gtest/gtest.h>

#include <map>

namespace graph::names {
namespace {

using Environment = std::map<std::string, std::string, std::less<>>;

// Sources backed by a table and a fixed machine name; counts how often the
// machine is asked.
struct FakeSystem {
  Environment environment;
  // Holds a Result so that a test can make the host name lookup fail.
  Result<std::string> machine = std::string("machine");
  int host_name_calls = 0;

  // Both callbacks capture this, so the returned sources may be used only while this object lives
  // and stays where it is.
  SettingsSources sources() {
    return SettingsSources{
        .environment = [this](std::string_view name) -> std::optional<std::string> {
          // The transparent comparator std::less<> allows a lookup by string_view. A missing
          // variable gives nullopt, which is different from a variable set to an empty text.
          const auto it = environment.find(name);
          if (it == environment.end()) return std::nullopt;
          return it->second;
        },
        .system_host_name =
            [this] {
              ++host_name_calls;
              return machine;
            },
    };
  }
};

// Puts a program path before the arguments, since the first entry is never read as a setting. A
// failed read marks the test failed and yields empty Settings.
Settings read(const std::vector<std::string>& user_arguments, FakeSystem& system) {
  std::vector<std::string> list{"/opt/bin/listener"};
  list.insert(list.end(), user_arguments.begin(), user_arguments.end());
  auto settings = read_settings(list, "listener", system.sources());
  EXPECT_TRUE(settings) << settings.error().render();
  return settings.value_or(Settings{});
}

TEST(Settings, DefaultsWithoutArgumentsOrVariables) {
  FakeSystem system;
  const Settings s = read({}, system);
  EXPECT_EQ(s.master_uri, "http://localhost:11311/");
  EXPECT_EQ(s.host_name, "machine");
  EXPECT_EQ(s.namespace_text, "");
  EXPECT_EQ(s.node_name, "listener");
}

TEST(Settings, ArgumentsBeforeVariablesBeforeDefaults) {
  // Sets every variable, so a case using it shows exactly which values the arguments displace.
  const Environment all = {{"ROS_MASTER_URI", "http://env:1/"},
                           {"ROS_HOSTNAME", "env-host"},
                           {"ROS_IP", "10.0.0.9"},
                           {"ROS_NAMESPACE", "envns"}};
  // The expected values stand in the order master URI, host name, namespace, node name. Being set
  // is what counts, not being non-empty: "__hostname:=" gives an empty host name instead of
  // falling back to ROS_HOSTNAME. A variable that is not UTF-8 is treated as missing, so the
  // search moves on, for the host to ROS_IP. Repeated prefixes are all stripped: "__ns:=__ns:="
  // leaves an empty namespace.
  const struct {
    std::string what;
    std::vector<std::string> arguments;
    Environment environment;
    Settings expected;
  } cases[] = {
      {"variables only", {}, all, {"http://env:1/", "env-host", "envns", "listener"}},
      {"ROS_IP when no ROS_HOSTNAME",
       {},
       {{"ROS_IP", "10.0.0.9"}},
       {"http://localhost:11311/", "10.0.0.9", "", "listener"}},
      {"arguments win",
       {"__master:=http://arg:2/", "__hostname:=arg-host", "__ns:=argns", "__name:=talker"},
       all,
       {"http://arg:2/", "arg-host", "argns", "talker"}},
      {"__ip beats ROS_HOSTNAME", {"__ip:=192.168.1.5"}, all, {"http://env:1/", "192.168.1.5", "envns", "listener"}},
      {"__hostname beats __ip given first",
       {"__ip:=192.168.1.5", "__hostname:=arg-host"},
       {},
       {"http://localhost:11311/", "arg-host", "", "listener"}},
      {"the first of a prefix wins",
       {"__name:=first", "__name:=second", "__ns:=a", "__ns:=b"},
       {},
       {"http://localhost:11311/", "machine", "a", "first"}},
      {"a repeated prefix is removed",
       {"__name:=__name:=__name:=twice", "__ns:=__ns:="},
       {},
       {"http://localhost:11311/", "machine", "", "twice"}},
      {"empty argument values count", {"__master:=", "__hostname:=", "__name:="}, all, {"", "", "envns", ""}},
      {"empty variables count",
       {},
       {{"ROS_MASTER_URI", ""}, {"ROS_HOSTNAME", ""}, {"ROS_IP", "10.0.0.9"}, {"ROS_NAMESPACE", ""}},
       {"", "", "", "listener"}},
      {"variables that are not UTF-8 are not set",
       {},
       {{"ROS_MASTER_URI", "http://\xFF/"},
        {"ROS_HOSTNAME", "h\xC3"},
        {"ROS_IP", "10.0.0.9"},
        {"ROS_NAMESPACE", "\x80"}},
       {"http://localhost:11311/", "10.0.0.9", "", "listener"}},
      {"values are not validated",
       {"__ns:=a b//c", "__name:=x/y", "__master:=not a uri"},
       {},
       {"not a uri", "machine", "a b//c", "x/y"}},
      {"other underscores and remappings are no settings",
       {"__master", "_name:=x", "__names:=y", "name:=z", "__log:=__name:=w"},
       {},
       {"http://localhost:11311/", "machine", "", "listener"}},
  };
  for (const auto& c : cases) {
    FakeSystem system{.environment = c.environment};
    const Settings s = read(c.arguments, system);
    EXPECT_EQ(s.master_uri, c.expected.master_uri) << c.what;
    EXPECT_EQ(s.host_name, c.expected.host_name) << c.what;
    EXPECT_EQ(s.namespace_text, c.expected.namespace_text) << c.what;
    EXPECT_EQ(s.node_name, c.expected.node_name) << c.what;
  }
}

TEST(Settings, TheProgramPathIsNeverASetting) {
  FakeSystem system;
  // The only entry is the program path, so the default node name passed as second argument is
  // kept.
  auto s = read_settings(std::vector<std::string>{"__name:=path"}, "listener", system.sources());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->node_name, "listener");
  // An entirely empty list, without even a program path, is accepted too.
  EXPECT_TRUE(read_settings({}, "listener", system.sources()));
}

TEST(Settings, TheSystemIsAskedOnlyWhenNothingElseNamesTheHost) {
  // Each source of a host name is tried alone; an empty ROS_HOSTNAME is enough to keep the system
  // from being asked.
  for (const auto& [arguments, environment] : std::vector<std::pair<std::vector<std::string>, Environment>>{
           {{"__hostname:=h"}, {}}, {{"__ip:=1.2.3.4"}, {}}, {{}, {{"ROS_HOSTNAME", ""}}}, {{}, {{"ROS_IP", "x"}}}}) {
    // The lookup is set to fail, so asking the system would break the read as well as raise the
    // count.
    FakeSystem system{.environment = environment, .machine = fail(ErrorKind::io, "no name")};
    read(arguments, system);
    EXPECT_EQ(system.host_name_calls, 0);
  }
}

TEST(Settings, AFailingSystemHostNameIsAnErrorWithTheSystemsText) {
  FakeSystem system{.environment = {}, .machine = fail(ErrorKind::io, "gethostname failed")};
  auto s = read_settings(std::vector<std::string>{"listener"}, "listener", system.sources());
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().kind(), ErrorKind::io);
  // The error kind is passed on unchanged, and the system's text follows a fixed sentence and ":
  // ".
  EXPECT_EQ(s.error().text(), "Unable to retrieve hostname from the system.: gethostname failed");
}

TEST(Settings, InvalidUtf8InTheSystemHostNameIsReplaced) {
  // The literal is split because a hex escape takes all hex digits that follow; "\xFF1" would be
  // read as one escape.
  FakeSystem system{.environment = {},
                    .machine = std::string("pc\xFF"
                                           "1")};
  // The bad byte becomes U+FFFD, here as its three UTF-8 bytes. A bad variable is ignored instead,
  // but after the system there is no further source to try.
  EXPECT_EQ(read({}, system).host_name,
            "pc\xEF\xBF\xBD"
            "1");
}

TEST(Settings, TheRealSystemGivesAHostName) {
  // The process environment may name the host or not; either way there is one.
  auto s = read_settings(std::vector<std::string>{"listener"}, "listener", system_settings_sources());
  ASSERT_TRUE(s) << s.error().render();
  // The host name itself depends on the machine, so only success and the node name can be checked.
  EXPECT_EQ(s->node_name, "listener");
}

}  // namespace
}  // namespace graph::names

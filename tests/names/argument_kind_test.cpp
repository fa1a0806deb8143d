/*
 * Checks how an argument is sorted into a kind by its text alone. The leading underscores are
 * looked at before the number of ":=", so "_a:=b:=c" is still a private parameter while "a:=b:=c"
 * is no remapping. Two underscores need both a known name and ":=", or the argument is ignored, as
 * "__log:=/tmp/x" is.
 */
#include "graph/names/argument_kind.hpp"

#include <gtest/gtest.h>

namespace graph::names {
namespace {

TEST(ArgumentKind, TellsFromTheBeginning) {
  using enum ArgumentKind;
  const struct {
    std::string_view argument;
    ArgumentKind kind;
  } cases[] = {
      {"__master:=http://h:1/", special_setting},
      {"__hostname:=h", special_setting},
      {"__ip:=10.0.0.1", special_setting},
      {"__ns:=robot", special_setting},
      {"__name:=", special_setting},
      {"__log:=/tmp/x", ignored},
      {"__name", ignored},
      {"__", ignored},
      {"_rate:=5", private_parameter},
      {"_:=5", private_parameter},
      {"_a:=b:=c", private_parameter},  // a later ":=" belongs to the value
      {"_rate", ignored},
      {"_", ignored},
      {"chatter:=news", remapping},
      {"x:=", remapping},
      {":=x", remapping},
      {":=", remapping},
      {"a:=b:=c", other},
      {":=:=", other},
      {"chatter", other},
      {"", other},
      {"a:b=c", other},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_argument(c.argument), c.kind) << c.argument;
}

}  // namespace
}  // namespace graph::names

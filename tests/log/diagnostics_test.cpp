#include "graph/log/diagnostics.hpp"

#include <gtest/gtest.h>

#include "graph/fatal/fatal.hpp"

namespace graph::log {
namespace {

// The tests of this binary never switch the logger on in their own process.
TEST(Diagnostics, DiscardedBeforeSwitchOn) {
  for (auto level : {Level::error, Level::warn, Level::info, Level::debug, Level::trace}) EXPECT_FALSE(enabled(level));
  raise(Level::error, "c", "nowhere to go");  // must simply be dropped
}

TEST(Diagnostics, NothingIsWantedOrFormattedBeforeSwitchOn) {
  EXPECT_FALSE(wanted(Level::error, "c"));
  int formatted = 0;
  auto count = [&] { return ++formatted; };
  GRAPH_DIAG(error, "c", "text ", count());
  EXPECT_EQ(formatted, 0);
}

TEST(DiagnosticsDeathTest, SecondSwitchOnIsAFatalStop) {
  EXPECT_EXIT(
      {
        switch_on();
        switch_on();
      },
      testing::ExitedWithCode(kFatalExitStatus), "The diagnostics logger is already set up");
}

}  // namespace
}  // namespace graph::log

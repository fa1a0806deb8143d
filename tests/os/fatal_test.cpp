/*
 * Checks the report that fatal_stop writes to stderr and the status it exits with. Since it ends
 * the process, each case runs in a death test's child, and gtest matches the child's stderr
 * against a regular expression. The cases vary the thread that fails, its name and the backtrace
 * setting.
 */
#include "graph/fatal/fatal.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "graph/os/thread_name.hpp"

namespace graph {
namespace {

using testing::ExitedWithCode;

// The report's first line names this file and a line and column; the hint ends it.
constexpr const char* kHint = "note: run with `GRAPH_BACKTRACE=1` environment variable to display a backtrace\n";

TEST(FatalStop, MainThreadReportsThreeLinesAndStatus101) {
  EXPECT_EXIT(fatal_stop("ROS init failed!: broken"), ExitedWithCode(kFatalExitStatus),
              std::string("thread 'main' panicked at tests/os/fatal_test\\.cpp:.+:.+:\n"
                          "ROS init failed!: broken\n") +
                  kHint);
}

struct ThreadCase {
  const char* what;
  std::optional<std::string> name;
  const char* shown;
};

class FatalStopThread : public testing::TestWithParam<ThreadCase> {};

TEST_P(FatalStopThread, NamesTheFailingThread) {
  const ThreadCase& c = GetParam();
  EXPECT_EXIT(
      {
        std::thread worker([&] {
          // The name is given from inside the worker because it applies to the calling thread.
          if (c.name) os::name_this_thread(*c.name);
          fatal_stop("from a worker");
        });
        worker.join();
      },
      ExitedWithCode(kFatalExitStatus),
      std::string("thread '") + c.shown + "' panicked at tests/os/fatal_test\\.cpp:.+:.+:\nfrom a worker\n")
      << c.what;
}

// An unnamed worker shows as "<unnamed>"; "main" is only for the main thread, and a name given to
// that thread replaces it, as the next test shows.
INSTANTIATE_TEST_SUITE_P(Threads, FatalStopThread,
                         testing::Values(ThreadCase{"named", "xmlrpc-server", "xmlrpc-server"},
                                         ThreadCase{"never named", std::nullopt, "<unnamed>"}));

TEST(FatalStop, NamedMainThreadUsesItsName) {
  EXPECT_EXIT(
      {
        os::name_this_thread("startup");
        fatal_stop("x");
      },
      ExitedWithCode(kFatalExitStatus), "thread 'startup' panicked at ");
}

TEST(FatalStop, BacktraceSettingReplacesTheHintWithFrames) {
  // putenv exists on both platforms; the setting only lives in the dying child.
  EXPECT_EXIT(
      {
        static char setting[] = "GRAPH_BACKTRACE=1";
        putenv(setting);
        fatal_stop("with frames");
      },
      ExitedWithCode(kFatalExitStatus), "\nwith frames\nstack backtrace:\n 0# .+\n 1# .+\n 2# ");
}

}  // namespace
}  // namespace graph

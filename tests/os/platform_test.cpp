/*
 * Checks the operating system layer: host name, environment, stack trace, process exit and console
 * events. Code that ends the process runs inside EXPECT_EXIT, in a child process, and the parent
 * judges it by its exit status and by what it wrote to standard error.
 */
#include "graph/os/platform.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace graph::os {
namespace {

using testing::ExitedWithCode;

TEST(HostName, IsBareNameWithoutDomain) {
  auto name = host_name();
  ASSERT_TRUE(name.has_value()) << name.error().chain();
  EXPECT_FALSE(name->empty());
  EXPECT_EQ(name->find('.'), std::string::npos) << *name;
}

TEST(Environment, AnyValueCountsAsSet) {
  // putenv exists on both platforms and keeps these buffers as the environment.
  static char bytes[] = "GRAPH_T_ENV_SET_BYTES=\xFF\xFE";
  static char text[] = "GRAPH_T_ENV_SET_TEXT=0";
  ASSERT_EQ(putenv(bytes), 0);
  ASSERT_EQ(putenv(text), 0);
  // Being set does not depend on the value: these bytes are not valid UTF-8, and the other
  // variable holds "0".
  EXPECT_TRUE(env_set("GRAPH_T_ENV_SET_BYTES"));
  EXPECT_TRUE(env_set("GRAPH_T_ENV_SET_TEXT"));
  EXPECT_EQ(env("GRAPH_T_ENV_SET_TEXT"), "0");
  EXPECT_FALSE(env_set("GRAPH_T_ENV_SET_MISSING"));
  EXPECT_EQ(env("GRAPH_T_ENV_SET_MISSING"), std::nullopt);
}

TEST(StackTrace, HasSeveralFrames) {
  std::string trace = stack_trace();
  // This test, gtest's runner and main at least: one line each.
  EXPECT_GE(std::count(trace.begin(), trace.end(), '\n'), 3) << trace;
}

TEST(ExitProcess, EndsWithStatusKeepingWrittenOutput) {
  EXPECT_EXIT(
      {
        ASSERT_TRUE(write(Stream::err, "written before the end\n"));
        exit_process(7);
      },
      ExitedWithCode(7), "written before the end\n");
}

TEST(ExitProcess, DoesNotWaitForOtherThreads) {
  // The thread is detached because joining it would never return, and destroying a joinable
  // std::thread ends the process through std::terminate.
  EXPECT_EXIT(
      {
        std::thread([] {
          // A thread that never ends by itself.
          while (true) std::this_thread::sleep_for(std::chrono::seconds(1));
        }).detach();
        exit_process(3);
      },
      ExitedWithCode(3), "");
}

TEST(ProcessId, IsPositive) { EXPECT_GT(process_id(), 0); }

TEST(ConsoleEvents, SecondCaptureIsRefused) {
  // The child's status tells the outcomes apart: 1 if the first capture fails, 2 if the second
  // succeeds or fails with another kind of error, 0 if it is refused as expected.
  EXPECT_EXIT(
      {
        if (!capture_console_events([] {})) exit_process(1);
        auto second = capture_console_events([] {});
        exit_process(!second && second.error().kind() == ErrorKind::interrupt_capture ? 0 : 2);
      },
      ExitedWithCode(0), "");
}

}  // namespace
}  // namespace graph::os

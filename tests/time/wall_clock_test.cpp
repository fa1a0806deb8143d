/*
 * Checks the wall clock against a scripted system time, which supplies the nanoseconds since 1970
 * and records the length of each block in place of real waiting. Most tests set a start time, call
 * the clock, then compare the recorded blocks. The last two use the operating system's clock, so
 * they assert only loose bounds.
 */
#include "graph/time/wall_clock.hpp"

#include <gtest/gtest.h>

#include "tests/time/print.hpp"
#include "tests/time/scripted_system_time.hpp"

namespace graph::time {
namespace {

using Blocks = std::vector<std::int64_t>;

TEST(WallClock, NowSplitsTheSecondsSince1970AndKeepsTheirLow32Bits) {
  struct Case {
    std::int64_t since_epoch;
    TimeFields expected;
  };
  const Case cases[] = {
      {0, {0, 0}},
      {1'766'264'400'123'456'789, {1766264400, 123456789}},
      {4'294'967'295'999'999'999, {4294967295u, 999999999}},
      {4'294'967'296'000'000'007, {0, 7}},  // 2106: the seconds wrap
      {4'294'967'301'500'000'000, {5, 500000000}},
  };
  for (const auto& c : cases) {
    ScriptedSystemTime system(c.since_epoch);
    WallClock clock(system);
    auto now = clock.now();
    ASSERT_TRUE(now) << now.error().chain();
    EXPECT_EQ(fields(*now), c.expected) << c.since_epoch;
  }
}

// One nanosecond before 1970 is enough to fail. sleep_until needs the current time to work out
// what is left, so it reports the same error and records no block.
TEST(WallClock, NowBefore1970FailsAndSleepUntilThenDoesNotBlock) {
  ScriptedSystemTime system(-1);
  WallClock clock(system);
  auto now = clock.now();
  ASSERT_FALSE(now);
  EXPECT_EQ(now.error().text(), "Requested time is before UNIX epoch.");
  auto slept = clock.sleep_until(Time{5, 0});
  ASSERT_FALSE(slept);
  EXPECT_EQ(slept.error().text(), "Requested time is before UNIX epoch.");
  EXPECT_EQ(system.take_blocks(), Blocks{});
}

TEST(WallClock, SleepForBlocksForThePositiveTotalOnly) {
  struct Case {
    Duration d;
    Blocks expected;
  };
  const Case cases[] = {
      {{1, 500000000}, {seconds(1.5)}},
      {{0, 1}, {1}},
      {{1, -1}, {999999999}},  // the total counts, not the fields
      {{0, 0}, {}},
      {{0, -1}, {}},
      {{-1, 999999999}, {}},
  };
  for (const auto& c : cases) {
    ScriptedSystemTime system(seconds(100));
    WallClock clock(system);
    clock.sleep_for(c.d);
    EXPECT_EQ(system.take_blocks(), c.expected) << testing::PrintToString(c.d);
  }
}

TEST(WallClock, SleepUntilBlocksForWhatIsLeftAndReturnsAtOnceWhenReached) {
  ScriptedSystemTime system(seconds(100.25));
  WallClock clock(system);
  ASSERT_TRUE(clock.sleep_until(Time{101, 0}));
  // 101 s - 100.25 s leaves 0.75 s. Taking the blocks also empties the record, so the later check
  // sees only the two calls after it.
  EXPECT_EQ(system.take_blocks(), Blocks{seconds(0.75)});
  ASSERT_TRUE(clock.sleep_until(Time{101, 0}));  // equal to now: zero length
  ASSERT_TRUE(clock.sleep_until(Time{50, 0}));   // long passed
  EXPECT_EQ(system.take_blocks(), Blocks{});
  // The scripted time moves on by each block, so it stands exactly at the first deadline.
  EXPECT_EQ(system.nanoseconds(), seconds(101));
}

TEST(WallClock, SleepUntilADeadlinePastTheWrapOfTheSeconds) {
  ScriptedSystemTime system(4'294'967'295'200'000'000);  // just before 2106's wrap
  WallClock clock(system);
  // The clock reads 4294967295.2 s and the deadline means 4294967296.5 s, hence 1.3 s. Comparing
  // the fields directly would take second 0 as long past and not block.
  ASSERT_TRUE(clock.sleep_until(Time{0, 500000000}));
  EXPECT_EQ(system.take_blocks(), Blocks{seconds(1.3)});
}

TEST(WallClock, WaitForStartReturnsAtOnce) {
  ScriptedSystemTime system(0);
  WallClock clock(system);
  clock.wait_for_start();
  EXPECT_EQ(system.take_blocks(), Blocks{});
}

TEST(WallClock, TheOperatingSystemClockIsPast1970) {
  auto now = wall_clock()->now();
  ASSERT_TRUE(now) << now.error().chain();
  // 2020-01-01; a machine whose clock is older than this test cannot run it anyway.
  EXPECT_GT(now->sec, 1577836800u);
  EXPECT_EQ(wall_clock(), wall_clock());
}

TEST(WallClock, TheOperatingSystemSleepBlocks) {
  // Only that it blocked at all, with a wide margin for coarse platform timers.
  const auto before = std::chrono::steady_clock::now();
  wall_clock()->sleep_for(Duration{0, 50000000});
  // Measured on the steady clock, so that an adjustment of the system time during the sleep cannot
  // distort the result.
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(25));
}

}  // namespace
}  // namespace graph::time

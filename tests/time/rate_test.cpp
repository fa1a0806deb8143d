/*
 * Checks how a Rate turns a frequency into a period and paces a loop on a grid of ticks, against a
 * wall clock and then a simulated one. The wall tests run on one thread: the scripted system time
 * records each blocked span and jumps forward by it, so take_blocks() shows how long the sleeps
 * blocked and empties the record for the next check. The simulated tests run the loop on a second
 * thread and wait until it is blocked before they send the next clock message.
 */
#include "graph/time/rate.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "graph/time/simulated_clock.hpp"
#include "graph/time/wall_clock.hpp"
#include "tests/time/blocking_call.hpp"
#include "tests/time/print.hpp"
#include "tests/time/scripted_system_time.hpp"

namespace graph::time {
namespace {

using Blocks = std::vector<std::int64_t>;

// The expected period is one second divided by the frequency: 0.4 gives 2.5 s. The two zeros are
// separate cases because dividing by -0.0 gives minus infinity, which saturates at the negative
// end.
TEST(RatePeriod, FromTheFrequencyTruncatedAndSaturated) {
  struct Case {
    double frequency;
    DurationFields expected;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {1.0, {1, 0}},
      {2.0, {0, 500000000}},
      {3.0, {0, 333333333}},    // truncated, not rounded
      {-3.0, {0, -333333333}},  // toward zero
      {0.4, {2, 500000000}},
      {1e-9, {1000000000, 0}},
      {1e10, {0, 0}},  // below a nanosecond
      {inf, {0, 0}},
      {std::nan(""), {0, 0}},
      // Beyond the 64-bit range: the largest count, 9223372036854775807 ns, whose
      // seconds keep their low 32 bits.
      {0.0, {633437444, 854775807}},
      {1e-300, {633437444, 854775807}},
      {-0.0, {-633437444, -854775808}},
      {-1e-300, {-633437444, -854775808}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fields(period_for(c.frequency)), c.expected) << c.frequency;
  }
}

// The work between two sleeps is simulated by moving the scripted clock on.
class WallRate : public testing::Test {
 protected:
  ScriptedSystemTime system{seconds(1000)};
  // Works on the scripted time above, which must be declared first so that it outlives the clock.
  std::shared_ptr<Clock> clock = std::make_shared<WallClock>(system);
};

TEST_F(WallRate, AnOverrunIsMadeUpByBackToBackRoundsThenKeepsTheGrid) {
  Rate rate = Rate::create(clock, 1.0);
  EXPECT_EQ(system.take_blocks(), Blocks{});
  ASSERT_TRUE(rate.sleep());
  EXPECT_EQ(system.take_blocks(), Blocks{seconds(1)});
  const std::int64_t t = system.nanoseconds();

  // The time is now 1004.5 s and the ticks at 1002, 1003 and 1004 have passed, so three sleeps
  // return without blocking and the fourth waits 0.5 s for 1005.
  system.advance(seconds(3.5));  // a round of 3.5 s starting at t
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(rate.sleep());
    EXPECT_EQ(system.take_blocks(), Blocks{}) << "sleep " << i;
  }
  ASSERT_TRUE(rate.sleep());
  EXPECT_EQ(system.take_blocks(), Blocks{seconds(0.5)});
  EXPECT_EQ(system.nanoseconds(), t + seconds(4));

  system.advance(seconds(0.25));  // a short round keeps the grid too
  ASSERT_TRUE(rate.sleep());
  EXPECT_EQ(system.take_blocks(), Blocks{seconds(0.75)});
  EXPECT_EQ(system.nanoseconds(), t + seconds(5));
}

TEST_F(WallRate, TicksCarryOnAcrossTheWrapOfTheSeconds) {
  // The seconds wrap 1.4 s from here: the ticks are 4294967295.6, then 0.6 and 1.6.
  system.set(4'294'967'294'600'000'000);
  Rate rate = Rate::create(clock, 1.0);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(rate.sleep());
    EXPECT_EQ(system.take_blocks(), Blocks{seconds(1)}) << "sleep " << i;
  }
}

TEST_F(WallRate, AClockBefore1970KeepsThePaceAndTheTicksRestartOnceItIsBack) {
  system.set(-seconds(5));
  Rate rate = Rate::create(clock, 2.0);
  for (int i = 0; i < 2; ++i) {
    // The sleep reports the error but still blocks for one period, so a loop that ignores the
    // result does not spin.
    auto slept = rate.sleep();
    ASSERT_FALSE(slept);
    EXPECT_EQ(slept.error().text(), "Requested time is before UNIX epoch.");
    EXPECT_EQ(system.take_blocks(), Blocks{seconds(0.5)});
  }
  // The ticks count on from 2000.1 s, as 2000.6 and 2001.1, with no burst to make up for the jump.
  system.set(seconds(2000.1));
  ASSERT_TRUE(rate.sleep());
  ASSERT_TRUE(rate.sleep());
  EXPECT_EQ(system.take_blocks(), (Blocks{seconds(0.5), seconds(0.5)}));
  EXPECT_EQ(system.nanoseconds(), seconds(2001.1));

  // The clock set back before 1970 in the middle of the ticks.
  system.set(-seconds(1));
  ASSERT_FALSE(rate.sleep());
  EXPECT_EQ(system.take_blocks(), Blocks{seconds(0.5)});
}

TEST(SimulatedRate, EachSleepEndsWithTheFirstMessageThatReachesItsTick) {
  auto clock = std::make_shared<SimulatedClock>();
  clock->on_clock(Time{10, 0});
  std::atomic<int> sleeps_done = 0;
  BlockingCall loop(*clock, [&] {
    Rate rate = Rate::create(clock, 1.0);
    for (int i = 0; i < 2; ++i) {
      (void)rate.sleep();
      ++sleeps_done;
    }
  });
  // Once the loop waits, its first tick is fixed at 11 s. A message of 10.5 s that arrived before
  // create() read the time would make it 11.5 s.
  ASSERT_TRUE(waiting_becomes(*clock, 1));
  clock->on_clock(Time{10, 500000000});
  EXPECT_EQ(clock->waiting(), 1u);
  clock->on_clock(Time{11, 0});
  ASSERT_TRUE(eventually([&] { return sleeps_done == 1; }));
  // The counter rises before the next sleep begins, so the loop may not be waiting yet.
  ASSERT_TRUE(waiting_becomes(*clock, 1));
  clock->on_clock(Time{11, 500000000});
  EXPECT_EQ(clock->waiting(), 1u);
  EXPECT_EQ(sleeps_done, 1);
  clock->on_clock(Time{12, 0});
  EXPECT_TRUE(loop.returns());
  EXPECT_EQ(sleeps_done, 2);
}

TEST(SimulatedRate, CreateWaitsForAClockMessageOtherThanZero) {
  auto clock = std::make_shared<SimulatedClock>();
  std::atomic<bool> created = false;
  BlockingCall loop(*clock, [&] {
    Rate rate = Rate::create(clock, 1.0);
    created = true;
    (void)rate.sleep();
  });
  ASSERT_TRUE(waiting_becomes(*clock, 1));
  clock->on_clock(Time{0, 0});
  EXPECT_EQ(clock->waiting(), 1u);
  EXPECT_FALSE(created);
  clock->on_clock(Time{7, 0});  // starts the clock: the first tick is 8 s
  ASSERT_TRUE(eventually([&] { return created.load(); }));
  ASSERT_TRUE(waiting_becomes(*clock, 1));
  clock->on_clock(Time{7, 999999999});
  EXPECT_EQ(clock->waiting(), 1u);
  clock->on_clock(Time{8, 0});
  EXPECT_TRUE(loop.returns());
}

}  // namespace
}  // namespace graph::time

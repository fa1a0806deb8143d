/*
 * Checks when calls that block on a SimulatedClock end, given that its time moves only with the
 * messages a test passes to on_clock(). Each blocking call runs on a BlockingCall thread, and
 * where it is meant to block the test first waits until waiting() counts it, because an earlier
 * message could come too soon to end it. After a message waiting() can be compared straight away,
 * but the woken thread still needs a moment to finish, so its return is polled with returns().
 * Whatever the threads use is declared before the calls, whose destructors join them.
 */
#include "graph/time/simulated_clock.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "tests/time/blocking_call.hpp"
#include "tests/time/print.hpp"

namespace graph::time {
namespace {

// After on_clock() returns, every waiter it woke has already been taken out, so
// waiting() tells at once which sleeps a message ended.

TEST(SimulatedClock, NowIsZeroUntilTheFirstMessageAndFollowsMessagesBackwards) {
  SimulatedClock clock;
  EXPECT_EQ(fields(clock.now().value()), (TimeFields{0, 0}));
  clock.on_clock(Time{20, 5});
  EXPECT_EQ(fields(clock.now().value()), (TimeFields{20, 5}));
  clock.on_clock(Time{5, 0});
  EXPECT_EQ(fields(clock.now().value()), (TimeFields{5, 0}));
}

TEST(SimulatedClock, SleepUntilKeepsWaitingWhenTimeJumpsBack) {
  SimulatedClock clock;
  clock.on_clock(Time{20, 0});
  BlockingCall sleep(clock, [&] { (void)clock.sleep_until(Time{21, 0}); });
  ASSERT_TRUE(waiting_becomes(clock, 1));
  // The deadline is a fixed point in time: going back to 5 s neither ends the sleep nor shifts it,
  // and 20.999999999 s is still one nanosecond short.
  clock.on_clock(Time{5, 0});
  clock.on_clock(Time{20, 999999999});
  EXPECT_EQ(clock.waiting(), 1u);
  EXPECT_FALSE(sleep.returned());
  clock.on_clock(Time{21, 0});
  EXPECT_EQ(clock.waiting(), 0u);
  EXPECT_TRUE(sleep.returns());
}

TEST(SimulatedClock, APassedDeadlineEndsAtTheNextMessageNotAtOnce) {
  SimulatedClock clock;
  clock.on_clock(Time{10, 0});
  // The deadline is compared with the messages that come in, not with the time at the call, so 5 s
  // blocks although the clock already shows 10 s.
  BlockingCall sleep(clock, [&] { (void)clock.sleep_until(Time{5, 0}); });
  ASSERT_TRUE(waiting_becomes(clock, 1));
  EXPECT_FALSE(sleep.returned());
  clock.on_clock(Time{4, 999999999});  // earlier than the deadline: not this one
  EXPECT_EQ(clock.waiting(), 1u);
  clock.on_clock(Time{10, 0});
  EXPECT_EQ(clock.waiting(), 0u);
  EXPECT_TRUE(sleep.returns());
}

TEST(SimulatedClock, AMessageWakesEveryReachedWaiterEarliestFirstAndLeavesTheRest) {
  SimulatedClock clock;
  std::mutex mutex;
  std::vector<int> order;
  auto sleeper = [&](int deadline) {
    // The deadline is copied because it is a parameter of sleeper and gone by the time the thread
    // runs.
    return [&, deadline] {
      (void)clock.sleep_until(Time{static_cast<std::uint32_t>(deadline), 0});
      std::lock_guard lock(mutex);
      order.push_back(deadline);
    };
  };
  // Each sleeper is waiting before the next one starts, so they arrive as 3, 1, 2 and the message
  // at 2 s has to pass over the first.
  BlockingCall at3(clock, sleeper(3));
  ASSERT_TRUE(waiting_becomes(clock, 1));
  BlockingCall at1(clock, sleeper(1));
  ASSERT_TRUE(waiting_becomes(clock, 2));
  BlockingCall at2(clock, sleeper(2));
  ASSERT_TRUE(waiting_becomes(clock, 3));

  clock.on_clock(Time{2, 0});
  EXPECT_EQ(clock.waiting(), 1u);
  EXPECT_TRUE(at1.returns());
  EXPECT_TRUE(at2.returns());
  EXPECT_FALSE(at3.returned());
  clock.on_clock(Time{3, 0});
  EXPECT_TRUE(at3.returns());
  std::lock_guard lock(mutex);
  ASSERT_EQ(order.size(), 3u);
  // Only the last place is certain: one message wakes 1 and 2, and their threads then race for the
  // mutex.
  EXPECT_EQ(order.back(), 3);
}

TEST(SimulatedClock, SleepForWithAFieldBelowZeroReturnsAtOnce) {
  // The sign of each field counts, not the total: {1, -1} adds up to 0.999999999 s and still does
  // not wait.
  const Duration cases[] = {{-1, 0}, {0, -1}, {1, -1}, {-1, 999999999}};
  for (const Duration d : cases) {
    SimulatedClock clock;
    clock.on_clock(Time{10, 0});
    BlockingCall sleep(clock, [&] { clock.sleep_for(d); });
    EXPECT_TRUE(sleep.returns()) << testing::PrintToString(d);
    EXPECT_EQ(clock.waiting(), 0u);
  }
}

TEST(SimulatedClock, SleepForWaitsForNowPlusTheDuration) {
  SimulatedClock clock;
  clock.on_clock(Time{10, 600000000});
  // 10.6 s plus 0.5 s carries into the seconds and gives a deadline of 11.1 s.
  BlockingCall sleep(clock, [&] { clock.sleep_for(Duration{0, 500000000}); });
  ASSERT_TRUE(waiting_becomes(clock, 1));
  clock.on_clock(Time{11, 99999999});
  EXPECT_EQ(clock.waiting(), 1u);
  clock.on_clock(Time{11, 100000000});
  EXPECT_TRUE(sleep.returns());
}

TEST(SimulatedClock, AZeroSleepStillWaitsForTheNextMessage) {
  SimulatedClock clock;
  clock.on_clock(Time{10, 0});
  BlockingCall sleep(clock, [&] { clock.sleep_for(Duration{0, 0}); });
  ASSERT_TRUE(waiting_becomes(clock, 1));
  // A message that repeats the current time is enough, since it reaches the deadline of 10 s.
  clock.on_clock(Time{10, 0});
  EXPECT_TRUE(sleep.returns());
}

TEST(SimulatedClock, WaitForStartIsNotEndedByAZeroTimeMessage) {
  SimulatedClock clock;
  BlockingCall start(clock, [&] { clock.wait_for_start(); });
  ASSERT_TRUE(waiting_becomes(clock, 1));
  clock.on_clock(Time{0, 0});
  EXPECT_EQ(clock.waiting(), 1u);
  EXPECT_FALSE(start.returned());
  // The smallest time above zero starts the clock, even with the seconds still at 0.
  clock.on_clock(Time{0, 1});
  EXPECT_EQ(clock.waiting(), 0u);
  EXPECT_TRUE(start.returns());
}

TEST(SimulatedClock, WaitForStartReturnsAtOnceOnceTimeIsNotZero) {
  SimulatedClock clock;
  clock.on_clock(Time{3, 0});
  BlockingCall start(clock, [&] { clock.wait_for_start(); });
  EXPECT_TRUE(start.returns());
  EXPECT_EQ(clock.waiting(), 0u);
}

// Many sleepers against a clock that only moves forwards: every sleep ends, and none
// ends before a message has reached its deadline.
TEST(SimulatedClock, ConcurrentSleepersAreEachWokenOnceTheirDeadlineIsReached) {
  SimulatedClock clock;
  clock.on_clock(Time{1, 0});
  constexpr int kThreads = 6;
  constexpr int kSleeps = 40;
  std::atomic<int> finished = 0;
  std::atomic<int> early = 0;
  // Held by pointer because a BlockingCall can be neither copied nor moved.
  std::vector<std::unique_ptr<BlockingCall>> calls;
  for (int i = 0; i < kThreads; ++i) {
    calls.push_back(std::make_unique<BlockingCall>(clock, [&, i] {
      for (int k = 0; k < kSleeps; ++k) {
        // Deadlines lie 1, 2 or 3 ms ahead while the clock moves in steps of 0.5 ms, so the
        // messages in between must leave the sleeper waiting.
        const Time deadline = clock.now().value() + Duration{0, 1000000 * (1 + (i + k) % 3)};
        (void)clock.sleep_until(deadline);
        // This works as a check because time never goes back here: a reading after the sleep
        // cannot be lower than the message that ended it.
        if (clock.now().value() < deadline) ++early;
      }
      ++finished;
    }));
  }
  Time t{1, 0};
  // The polled condition itself drives the clock, so messages keep coming until the last thread is
  // done. A sleeper whose deadline passed before it began to wait is ended by the next one.
  const bool all_finished = eventually([&] {
    t = t + Duration{0, 500000};
    clock.on_clock(t);
    return finished == kThreads;
  });
  EXPECT_TRUE(all_finished);
  EXPECT_EQ(early, 0);
  EXPECT_EQ(clock.waiting(), 0u);
}

// A silent simulator must not keep a stopping node asleep: the shutdown ends the wait
// for start and every sleep in progress, and later ones no longer wait at all.
TEST(SimulatedClock, ShutdownEndsEveryWaitAndLaterOnesReturnAtOnce) {
  SimulatedClock clock;
  BlockingCall start(clock, [&] { clock.wait_for_start(); });
  BlockingCall sleep(clock, [&] { (void)clock.sleep_until(Time{50, 0}); });
  ASSERT_TRUE(waiting_becomes(clock, 2));
  EXPECT_FALSE(start.returned());
  clock.wake_for_shutdown();
  EXPECT_TRUE(start.returns());
  EXPECT_TRUE(sleep.returns());
  EXPECT_EQ(clock.waiting(), 0u);
  // The time is still zero, so without the shutdown each of these three calls would block.
  BlockingCall later(clock, [&] {
    clock.sleep_for(Duration{1, 0});
    (void)clock.sleep_until(Time{100, 0});
    clock.wait_for_start();
  });
  EXPECT_TRUE(later.returns());
  // The shutdown wakes the waiters without moving the time.
  EXPECT_EQ(fields(clock.now().value()), (TimeFields{0, 0}));
}

}  // namespace
}  // namespace graph::time

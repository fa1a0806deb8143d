/*
 * Checks the order in which a shutdown request does its work, and on which thread. Recorded
 * supplies the steps, and its hook and wake steps each note the state of the signal as they run,
 * so one list shows both the order and when the signal was set. Each test points Recorded back at
 * its Shutdown before the first request, because the steps read the signal through that pointer.
 */
#include "graph/node/shutdown.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace graph::node {
namespace {

// Steps that write down what the request did, and what the signal was at each step.
struct Recorded {
  std::mutex mutex;
  std::vector<std::string> steps;
  std::promise<std::thread::id> hook_thread;
  // A promise takes a value only once and throws on the second, while the hook may run again on a
  // later request.
  bool hook_thread_told = false;
  Shutdown* shutdown = nullptr;

  void add(std::string step) {
    std::lock_guard lock(mutex);
    steps.push_back(std::move(step) + (shutdown->requested() ? " (set)" : " (clear)"));
  }
  std::vector<std::string> taken() {
    std::lock_guard lock(mutex);
    return steps;
  }
  // The steps capture this, so a Recorded must stay in place and outlive its Shutdown; the tests
  // declare it first.
  Shutdown::Steps make() {
    return {
        .run_hook =
            [this] {
              // add takes the mutex itself, so it has to return before the lock below: a
              // std::mutex cannot be locked twice by one thread.
              add("hook");
              std::lock_guard lock(mutex);
              if (!hook_thread_told) hook_thread.set_value(std::this_thread::get_id());
              hook_thread_told = true;
            },
        .wake_sleepers = [this] { add("wake"); },
        .take_left_registered = [] { return std::vector<std::string>{}; },
        .withdraw_subscription = [](const std::string&) {},
        .take_left_published = {},
        .withdraw_publication = {},
    };
  }
};

using Steps = std::vector<std::string>;

TEST(Shutdown, RunsTheHookThenSetsTheSignalThenWakesTheSleepers) {
  Recorded recorded;
  Shutdown shutdown(recorded.make());
  recorded.shutdown = &shutdown;
  EXPECT_FALSE(shutdown.requested());
  shutdown.request();
  EXPECT_TRUE(shutdown.requested());
  EXPECT_EQ(recorded.taken(), (Steps{"hook (clear)", "wake (set)"}));
}

TEST(Shutdown, ALaterRequestRunsTheHookButWakesNoOneAgain) {
  Recorded recorded;
  Shutdown shutdown(recorded.make());
  recorded.shutdown = &shutdown;
  shutdown.request();
  shutdown.request();
  EXPECT_EQ(recorded.taken(), (Steps{"hook (clear)", "wake (set)", "hook (set)"}));
}

TEST(Shutdown, TheWithdrawalsHaveNoLimitBeforeARequestAndShareOneAfter) {
  Recorded recorded;
  Shutdown shutdown(recorded.make());
  recorded.shutdown = &shutdown;
  EXPECT_FALSE(shutdown.withdrawal_time_left());
  shutdown.request();
  auto left = shutdown.withdrawal_time_left();
  ASSERT_TRUE(left);
  EXPECT_LE(*left, Shutdown::kWithdrawalTimeLimit);
  EXPECT_GE(*left, Shutdown::kWithdrawalFloor);
}

TEST(Shutdown, ARequestElsewhereRunsOnAThreadOfItsOwnOnce) {
  Recorded recorded;
  // Held in an optional so that the test can destroy it before reading the steps.
  std::optional<Shutdown> shutdown(std::in_place, recorded.make());
  recorded.shutdown = &*shutdown;
  auto hook_thread = recorded.hook_thread.get_future();
  shutdown->request_elsewhere();
  shutdown->request_elsewhere();
  EXPECT_NE(hook_thread.get(), std::this_thread::get_id());
  // Its destruction joins the shutdown thread: the request has ended by then.
  shutdown.reset();
  EXPECT_EQ(recorded.taken(), (Steps{"hook (clear)", "wake (set)"}));
}

}  // namespace
}  // namespace graph::node

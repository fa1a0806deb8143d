#include "graph/util/side_threads.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "tests/support/eventually.hpp"

namespace graph::util {
namespace {

using namespace std::chrono_literals;

// A gate the jobs wait at until the test opens it.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void pass() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// Counts the jobs under way and the most at once; wait_for(n) waits until n run.
class Running {
 public:
  void enter() {
    std::lock_guard lock(mutex_);
    most_ = std::max(most_, ++now_);
    changed_.notify_all();
  }
  void leave(int order) {
    std::lock_guard lock(mutex_);
    --now_;
    ended_.push_back(order);
    changed_.notify_all();
  }
  bool wait_for(int running, std::chrono::seconds limit = 10s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return now_ == running; });
  }
  bool wait_ended(std::size_t count, std::chrono::seconds limit = 10s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return ended_.size() == count; });
  }
  int most() {
    std::lock_guard lock(mutex_);
    return most_;
  }
  std::vector<int> ended() {
    std::lock_guard lock(mutex_);
    return ended_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int now_ = 0;
  int most_ = 0;
  std::vector<int> ended_;
};

TEST(SideThreads, RunsAtMostItsThreadsAtOnce) {
  SideThreads pool(2);
  Gate gate;
  Running running;
  for (int i = 0; i < 6; ++i)
    pool.post([&, i] {
      running.enter();
      gate.pass();
      running.leave(i);
    });
  ASSERT_TRUE(running.wait_for(2));
  gate.open();
  ASSERT_TRUE(running.wait_ended(6));
  EXPECT_EQ(running.most(), 2);
}

TEST(SideThreads, OneThreadRunsTheJobsInTheOrderTheyCame) {
  SideThreads pool(1);
  Running running;
  for (int i = 0; i < 20; ++i)
    pool.post([&, i] {
      running.enter();
      running.leave(i);
    });
  ASSERT_TRUE(running.wait_ended(20));
  std::vector<int> in_order(20);
  for (int i = 0; i < 20; ++i) in_order[i] = i;
  EXPECT_EQ(running.ended(), in_order);
}

// The end finishes the job under way, drops those still waiting without running them,
// and takes no more.
TEST(SideThreads, StopFinishesTheJobUnderWayAndDropsTheRest) {
  auto pool = std::make_unique<SideThreads>(1);
  Gate gate;
  Running running;
  std::atomic<int> ran{0};
  auto held = std::make_shared<int>(0);
  pool->post([&] {
    running.enter();
    gate.pass();
    ++ran;
    running.leave(0);
  });
  for (int i = 0; i < 3; ++i) pool->post([&, held] { ++ran; });
  ASSERT_TRUE(running.wait_for(1));
  EXPECT_EQ(held.use_count(), 4);
  std::thread stopper([&] { pool.reset(); });
  // The stop drops the waiting jobs before it waits for the one under way: once they
  // are destroyed, the running job may end.
  EXPECT_TRUE(graph::test::eventually([&] { return held.use_count() == 1; })) << "the dropped jobs are destroyed";
  gate.open();
  stopper.join();
  EXPECT_EQ(ran.load(), 1);
}

struct TestJobs {
  static constexpr std::size_t kThreads = 1;
};

// Its threads say who they are before their first job.
struct NamedJobs {
  static constexpr std::size_t kThreads = 1;
  static inline thread_local bool started = false;
  static void on_thread_start() { started = true; }
};

TEST(SideThreads, EachContextHasOnePoolPerKindOfJob) {
  boost::asio::io_context one, other;
  EXPECT_EQ(&side_threads<TestJobs>(one), &side_threads<TestJobs>(one));
  EXPECT_NE(&side_threads<TestJobs>(one), &side_threads<TestJobs>(other));
  EXPECT_NE(static_cast<void*>(&side_threads<TestJobs>(one)), static_cast<void*>(&side_threads<NamedJobs>(one)));

  Running running;
  std::atomic<bool> started_first{false};
  side_threads<NamedJobs>(one).post([&] {
    started_first = NamedJobs::started;
    running.leave(0);
  });
  ASSERT_TRUE(running.wait_ended(1));
  EXPECT_TRUE(started_first.load());
}

}  // namespace
}  // namespace graph::util

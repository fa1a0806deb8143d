#include "graph/os/per_thread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace graph::os {
namespace {

// Counts its destructions, and those that found it damaged: a text long enough to live
// on the heap and a canary, both as they were made.
struct Probe {
  static constexpr std::string_view kText = "a text long enough to be kept on the heap, not in the string";
  static constexpr unsigned long long kCanary = 0x1122334455667788ull;

  static inline std::atomic<int> destroyed{0};
  static inline std::atomic<int> damaged{0};
  static inline std::atomic<int> elsewhere{0};  // destroyed on a thread other than its own

  std::string text{kText};
  unsigned long long canary = kCanary;
  std::thread::id owner = std::this_thread::get_id();

  ~Probe() {
    if (text != kText || canary != kCanary) ++damaged;
    if (owner != std::this_thread::get_id()) ++elsewhere;
    ++destroyed;
  }
};

PerThread<Probe>& probes() {
  static PerThread<Probe> each;
  return each;
}

TEST(PerThread, EachThreadHasItsOwnMadeOnFirstUse) {
  Probe* main_probe = &probes().get();
  EXPECT_EQ(&probes().get(), main_probe);
  EXPECT_EQ(probes().find(), main_probe);

  Probe* seen_before = main_probe;
  Probe* made = nullptr;
  Probe* again = nullptr;
  std::thread([&] {
    seen_before = probes().find();
    made = &probes().get();
    again = &probes().get();
  }).join();
  EXPECT_EQ(seen_before, nullptr);
  EXPECT_NE(made, main_probe);
  EXPECT_EQ(again, made);
  EXPECT_EQ(probes().find(), main_probe);
}

TEST(PerThread, ThreadsThatEndDestroyTheirsOnTheirOwnThreadIntact) {
  // Threads that end one after another, as a pool's do: each object is destroyed
  // whole, on its thread, by the time the thread is joined; never on freed memory.
  constexpr int kThreads = 200;
  const int destroyed_before = Probe::destroyed;
  const int damaged_before = Probe::damaged;
  const int elsewhere_before = Probe::elsewhere;
  for (int i = 0; i < kThreads; ++i) {
    std::thread([] { (void)probes().get().text.size(); }).join();
    ASSERT_EQ(Probe::destroyed - destroyed_before, i + 1) << "not destroyed when its thread ended";
  }
  EXPECT_EQ(Probe::damaged - damaged_before, 0);
  EXPECT_EQ(Probe::elsewhere - elsewhere_before, 0);
}

TEST(PerThread, AThreadThatNeverAskedMakesNothing) {
  const int destroyed_before = Probe::destroyed;
  std::thread([] { EXPECT_EQ(probes().find(), nullptr); }).join();
  EXPECT_EQ(Probe::destroyed, destroyed_before);
}

}  // namespace
}  // namespace graph::os

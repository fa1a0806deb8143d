#include "graph/tcpros/subscription_frame_hand_off.hpp"
#include "graph/tcpros/subscription_frame_queues.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace graph::tcpros {
namespace {

Frame frame(std::string text) { return Frame{std::move(text)}; }

std::vector<std::string> drain(FrameRing& ring) {
  std::vector<std::string> out;
  while (!ring.empty()) out.push_back(ring.pop().bytes);
  return out;
}

TEST(FrameRing, TheCallbackQueueDropsTheOldest) {
  struct Case {
    std::size_t size;
    std::vector<std::string> pushed;
    std::vector<std::string> kept;
  } cases[] = {
      {2, {"a", "b", "c"}, {"b", "c"}},
      {2, {"a", "b", "c", "d", "e"}, {"d", "e"}},
      {1, {"a", "b"}, {"b"}},
      {0, {"a", "b"}, {"b"}},  // 0 counts as 1
      {3, {"a", "b"}, {"a", "b"}},
  };
  for (const auto& c : cases) {
    FrameRing queue(c.size);
    for (const auto& text : c.pushed) queue.push_dropping_oldest(frame(text));
    EXPECT_EQ(drain(queue), c.kept) << c.size;
  }
}

TEST(FrameRing, KeepsOrderAcrossTheWrapAround) {
  FrameRing queue(2);
  std::vector<std::string> seen;
  for (int i = 0; i < 7; ++i) {
    queue.push_dropping_oldest(frame(std::to_string(i)));
    if (i % 2 == 1) seen.push_back(queue.pop().bytes);
  }
  for (auto& rest : drain(queue)) seen.push_back(rest);
  // 1 and 3 were pushed out while the queue was full.
  EXPECT_EQ(seen, (std::vector<std::string>{"0", "2", "4", "5", "6"}));
}

TEST(FrameRing, CopiesIntoTheBufferATakerLeftBehind) {
  FrameRing queue(1);
  Frame taker{std::string(1000, 'x')};
  const char* spent = taker.bytes.data();
  queue.push_copy_dropping_oldest("first");
  queue.pop_into(taker);  // the taker's spent buffer stays in the slot
  EXPECT_EQ(taker.bytes, "first");
  queue.push_copy_dropping_oldest("second");
  Frame next;
  queue.pop_into(next);
  EXPECT_EQ(next.bytes, "second");
  EXPECT_EQ(next.bytes.data(), spent);
}

TEST(FrameRing, MovesFramesWithoutCopyingTheirBuffers) {
  FrameRing first(8);
  FrameRing queue(2);
  Frame f = frame(std::string(1000, 'x'));
  const char* bytes = f.bytes.data();
  first.push_dropping_oldest(f);
  queue.push_dropping_oldest(first.pop());
  EXPECT_EQ(queue.pop().bytes.data(), bytes);
}

// The hand-off, driven from one thread: offers as readers make them, and takes as the
// callback thread makes them.
std::vector<std::string_view> frames(std::initializer_list<std::string_view> texts) { return texts; }

std::vector<std::string> take_all(FrameHandOff& hand_off, std::size_t count) {
  std::vector<std::string> out;
  Frame taken;
  for (std::size_t i = 0; i < count && hand_off.take(taken); ++i) out.push_back(taken.bytes);
  return out;
}

// A burst that finds the queue full waits for the callback thread, whether it is about
// to take or still in a callback, as long as the offer may wait; an offer whose time
// to wait is up pushes out the oldest frames, so a slow callback sees the newest.
TEST(FrameHandOff, AFullQueuePausesAnOfferThatMayWaitAndDropsTheOldestOtherwise) {
  FrameHandOff hand_off(2);
  int resumed = 0;
  auto three = frames({"a", "b", "c"});
  auto offered = hand_off.offer(three, true, [&] { ++resumed; });
  EXPECT_EQ(offered.outcome, FrameHandOff::Offered::paused);
  EXPECT_EQ(offered.taken, 2u);
  Frame taken;
  ASSERT_TRUE(hand_off.take(taken));  // now in a callback
  EXPECT_EQ(taken.bytes, "a");
  EXPECT_EQ(resumed, 1);
  // While the callback runs, the rest of the burst still waits for room.
  auto rest = frames({"c", "d"});
  offered = hand_off.offer(rest, true, [&] { ++resumed; });
  EXPECT_EQ(offered.outcome, FrameHandOff::Offered::paused);
  EXPECT_EQ(offered.taken, 1u);
  EXPECT_EQ(take_all(hand_off, 2), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(resumed, 2);
  // Its time to wait up, the offer pushes out the oldest frame at once.
  auto last = frames({"d", "e"});
  offered = hand_off.offer(last, false, [&] { ++resumed; });
  EXPECT_EQ(offered.outcome, FrameHandOff::Offered::all);
  EXPECT_EQ(take_all(hand_off, 2), (std::vector<std::string>{"d", "e"}));
  FrameHandOff idle(2);
  auto late = frames({"e", "f", "g"});
  EXPECT_EQ(idle.offer(late, false, [] {}).outcome, FrameHandOff::Offered::all);
  EXPECT_EQ(take_all(idle, 2), (std::vector<std::string>{"f", "g"}));
}

TEST(FrameHandOff, CloseEndsTheTakerAndRefusesOffers) {
  FrameHandOff hand_off(2);
  std::atomic<bool> ended{false};
  std::thread taker([&] {
    Frame taken;
    while (hand_off.take(taken)) {
    }
    ended = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  hand_off.close();
  taker.join();
  EXPECT_TRUE(ended.load());
  EXPECT_TRUE(hand_off.wait_for_callback(std::chrono::milliseconds(0)));
  auto one = frames({"x"});
  EXPECT_EQ(hand_off.offer(one, true, [] {}).outcome, FrameHandOff::Offered::closed);
}

TEST(FrameHandOff, ACallbackInProgressHoldsTheReleaseOnlyUpToItsBound) {
  FrameHandOff hand_off(2);
  auto one = frames({"x"});
  ASSERT_EQ(hand_off.offer(one, true, [] {}).outcome, FrameHandOff::Offered::all);
  Frame taken;
  ASSERT_TRUE(hand_off.take(taken));  // in the callback from now on
  hand_off.close();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(hand_off.wait_for_callback(std::chrono::milliseconds(100)));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  EXPECT_FALSE(hand_off.take(taken));  // the callback returned: no further take
  EXPECT_TRUE(hand_off.wait_for_callback(std::chrono::milliseconds(0)));
}

}  // namespace
}  // namespace graph::tcpros

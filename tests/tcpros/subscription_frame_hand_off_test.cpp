#include "graph/tcpros/subscription_frame_hand_off.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/eventually.hpp"

namespace graph::tcpros {
namespace {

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

// Every frame that a newer one pushes out of the full callback queue, or keeps out of
// it within one offer, is counted; a paused or refused offer drops nothing.
TEST(FrameHandOff, CountsTheWaitingFramesAndThoseDropped) {
  FrameHandOff hand_off(2);
  auto counts = [&] {
    const auto now = hand_off.counts();
    return std::pair{now.waiting, now.dropped};
  };
  EXPECT_EQ(counts(), (std::pair<std::size_t, std::uint64_t>{0, 0}));
  auto three = frames({"a", "b", "c"});
  ASSERT_EQ(hand_off.offer(three, false, [] {}).outcome, FrameHandOff::Offered::all);
  EXPECT_EQ(counts(), (std::pair<std::size_t, std::uint64_t>{2, 1}));
  auto five = frames({"d", "e", "f", "g", "h"});
  ASSERT_EQ(hand_off.offer(five, false, [] {}).outcome, FrameHandOff::Offered::all);
  EXPECT_EQ(counts(), (std::pair<std::size_t, std::uint64_t>{2, 6}));
  EXPECT_EQ(take_all(hand_off, 1), std::vector<std::string>{"g"});
  EXPECT_EQ(counts(), (std::pair<std::size_t, std::uint64_t>{1, 6}));
  auto two = frames({"x", "y"});
  auto offered = hand_off.offer(two, true, [] {});
  ASSERT_EQ(offered.outcome, FrameHandOff::Offered::paused);
  EXPECT_EQ(offered.taken, 1u);
  EXPECT_EQ(counts(), (std::pair<std::size_t, std::uint64_t>{2, 6}));
  hand_off.close();
  ASSERT_EQ(hand_off.offer(two, false, [] {}).outcome, FrameHandOff::Offered::closed);
  EXPECT_EQ(counts().second, 6u);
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
  // The close finds the taker asleep, waiting for a frame.
  ASSERT_TRUE(graph::test::eventually([&] { return hand_off.counts().taker_asleep; }));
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

// Work that a callback left to go out before the thread waits or ends (its held
// console lines) keeps the callback in progress: a release meanwhile still waits for
// it, and a frame that is there is taken first.
TEST(FrameHandOff, UnfinishedWorkKeepsTheCallbackInProgressUntilItIsDone) {
  FrameHandOff hand_off(4);
  auto two = frames({"a", "b"});
  ASSERT_EQ(hand_off.offer(two, true, [] {}).outcome, FrameHandOff::Offered::all);
  Frame taken;
  ASSERT_EQ(hand_off.take_now(taken), FrameHandOff::Took::frame);
  ASSERT_EQ(hand_off.take_now(taken, true), FrameHandOff::Took::frame);
  EXPECT_EQ(taken.bytes, "b");
  EXPECT_EQ(hand_off.take_now(taken, true), FrameHandOff::Took::finish);
  hand_off.close();
  EXPECT_EQ(hand_off.take_now(taken, true), FrameHandOff::Took::finish);
  EXPECT_FALSE(hand_off.wait_for_callback(std::chrono::milliseconds(20)));
  EXPECT_EQ(hand_off.take_now(taken), FrameHandOff::Took::closed);
  EXPECT_TRUE(hand_off.wait_for_callback(std::chrono::milliseconds(0)));
  // With nothing left from a callback, an empty queue is just that.
  FrameHandOff idle(4);
  EXPECT_EQ(idle.take_now(taken, true), FrameHandOff::Took::none);
}

}  // namespace
}  // namespace graph::tcpros

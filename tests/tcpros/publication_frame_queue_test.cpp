#include "graph/tcpros/publication_frame_queue.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graph/util/kept_capacity.hpp"

namespace graph::tcpros {
namespace {

// The callback appends, so a reused buffer has to arrive empty; leftover bytes would end up in
// front of the new frame.
Status put(FrameQueue& queue, const std::string& bytes) {
  return queue.push([&](std::string& buffer) -> Status {
    EXPECT_TRUE(buffer.empty());
    buffer += bytes;
    return {};
  });
}

// What a subscriber at place `from` still gets: the frames kept from there on.
std::vector<std::string> kept_from(const FrameQueue& queue, std::uint64_t from) {
  std::vector<std::string> out;
  for (std::uint64_t n = std::max(from, queue.oldest()); n < queue.next(); ++n) out.emplace_back(queue.at(n));
  return out;
}

TEST(FrameQueue, NumbersFramesInOrder) {
  FrameQueue queue;
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(queue.next(), 0u);
  for (const char* f : {"a", "b", "c"}) ASSERT_TRUE(put(queue, f));
  EXPECT_EQ(queue.oldest(), 0u);
  EXPECT_EQ(queue.next(), 3u);
  EXPECT_EQ(kept_from(queue, 0), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(kept_from(queue, 2), (std::vector<std::string>{"c"}));
  EXPECT_TRUE(kept_from(queue, 3).empty());
}

// A subscriber 101 frames behind has lost its oldest; the newest 100 remain for it.
TEST(FrameQueue, With101WaitingTheOldestIsGone) {
  FrameQueue queue;
  ASSERT_EQ(queue.capacity(), 100u);
  for (int i = 0; i < 101; ++i) ASSERT_TRUE(put(queue, std::to_string(i)));
  EXPECT_EQ(queue.size(), 100u);
  auto frames = kept_from(queue, 0);
  ASSERT_EQ(frames.size(), 100u);
  EXPECT_EQ(frames.front(), "1");
  EXPECT_EQ(frames.back(), "100");
}

TEST(FrameQueue, DropsOldestAcrossTheWrapOfTheRing) {
  FrameQueue queue(3);
  for (const char* f : {"a", "b", "c", "d", "e"}) ASSERT_TRUE(put(queue, f));
  EXPECT_EQ(queue.oldest(), 2u);
  EXPECT_EQ(kept_from(queue, 0), (std::vector<std::string>{"c", "d", "e"}));
  EXPECT_EQ(kept_from(queue, 4), (std::vector<std::string>{"e"}));
}

TEST(FrameQueue, ACapacityOfZeroKeepsTheNewest) {
  FrameQueue queue(0);
  for (const char* f : {"a", "b"}) ASSERT_TRUE(put(queue, f));
  EXPECT_EQ(queue.capacity(), 1u);
  EXPECT_EQ(kept_from(queue, 0), (std::vector<std::string>{"b"}));
}

TEST(FrameQueue, AFailedEncodingLeavesTheQueueUnchanged) {
  FrameQueue queue(2);
  for (const char* f : {"a", "b"}) ASSERT_TRUE(put(queue, f));
  Status failed = queue.push([](std::string& buffer) -> Status {
    buffer += "half";
    return fail(ErrorKind::protocol, "too large");
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "too large");
  EXPECT_EQ(queue.next(), 2u);
  EXPECT_EQ(kept_from(queue, 0), (std::vector<std::string>{"a", "b"}));
}

TEST(FrameQueue, ReusesBuffersOnceWarm) {
  FrameQueue queue(4);
  const std::string bytes(200, 'x');
  // Warm up: every slot and the spare get a buffer of this size.
  for (int round = 0; round < 8; ++round) ASSERT_TRUE(put(queue, bytes));
  // From now on the buffers only circulate: every frame comes in a buffer that
  // already had room for it.
  for (int round = 0; round < 20; ++round) {
    ASSERT_TRUE(queue.push([&](std::string& buffer) -> Status {
      EXPECT_GE(buffer.capacity(), bytes.size()) << "round " << round;
      buffer += bytes;
      return {};
    }));
  }
}

// A huge frame that every subscriber has passed does not pin its memory: the queue
// frees it when told, and never hands a huge buffer out for a later frame.
TEST(FrameQueue, DoesNotKeepHugeBuffers) {
  FrameQueue queue(2);
  ASSERT_TRUE(put(queue, std::string(util::kKeptCapacity * 4, 'x')));
  ASSERT_TRUE(put(queue, "s"));
  queue.release_large_before(1);
  EXPECT_LE(queue.at(0).size(), util::kKeptCapacity);
  EXPECT_EQ(queue.at(1), "s");
  ASSERT_TRUE(put(queue, std::string(util::kKeptCapacity * 4, 'y')));
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(queue.push([&](std::string& buffer) -> Status {
      EXPECT_LE(buffer.capacity(), util::kKeptCapacity);
      buffer += "t";
      return {};
    }));
  }
}

}  // namespace
}  // namespace graph::tcpros

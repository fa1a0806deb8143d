/*
 * Checks a bounded first-in, first-out queue of encoded frames: its order, the loss of the oldest
 * frame when full, a failed encoding, and the reuse of buffers. A frame goes in through a callback
 * that fills the buffer push() offers, and comes out through pop(). The string passed to pop()
 * gives its old buffer back to the queue, so the capacity tests pass the same string again and
 * again.
 */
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

std::vector<std::string> drain(FrameQueue& queue) {
  std::vector<std::string> out;
  std::string frame;
  while (queue.pop(frame)) out.push_back(frame);
  return out;
}

TEST(FrameQueue, KeepsOrder) {
  FrameQueue queue;
  for (const char* f : {"a", "b", "c"}) ASSERT_TRUE(put(queue, f));
  EXPECT_EQ(drain(queue), (std::vector<std::string>{"a", "b", "c"}));
  std::string frame = "untouched";
  EXPECT_FALSE(queue.pop(frame));
  EXPECT_EQ(frame, "untouched");
}

TEST(FrameQueue, With101WaitingTheOldestIsGone) {
  FrameQueue queue;
  ASSERT_EQ(queue.capacity(), 100u);
  // Pushes "0" to "100" into 100 places: the last push costs "0", which leaves "1" at the front
  // and "100" at the back.
  for (int i = 0; i < 101; ++i) ASSERT_TRUE(put(queue, std::to_string(i)));
  EXPECT_EQ(queue.size(), 100u);
  auto frames = drain(queue);
  ASSERT_EQ(frames.size(), 100u);
  EXPECT_EQ(frames.front(), "1");
  EXPECT_EQ(frames.back(), "100");
}

TEST(FrameQueue, DropsOldestAcrossTheWrapOfTheRing) {
  FrameQueue queue(3);
  std::string frame;
  for (const char* f : {"a", "b"}) ASSERT_TRUE(put(queue, f));
  ASSERT_TRUE(queue.pop(frame));  // the ring's head moves on
  // Only "b" is left after the pop; "c" and "d" fill the three places, and "e" pushes "b" out.
  for (const char* f : {"c", "d", "e"}) ASSERT_TRUE(put(queue, f));
  EXPECT_EQ(drain(queue), (std::vector<std::string>{"c", "d", "e"}));
}

TEST(FrameQueue, AFailedEncodingLeavesTheQueueUnchanged) {
  FrameQueue queue(2);
  for (const char* f : {"a", "b"}) ASSERT_TRUE(put(queue, f));
  // The queue is full here, so dropping the oldest before the encoding has succeeded would lose
  // "a".
  Status failed = queue.push([](std::string& buffer) -> Status {
    buffer += "half";
    return fail(ErrorKind::protocol, "too large");
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "too large");
  EXPECT_EQ(drain(queue), (std::vector<std::string>{"a", "b"}));
}

TEST(FrameQueue, ReusesBuffersOnceWarm) {
  FrameQueue queue(4);
  std::string frame;
  const std::string bytes(200, 'x');
  // Warm up: every slot and the spare get a buffer of this size.
  for (int round = 0; round < 8; ++round) {
    ASSERT_TRUE(put(queue, bytes));
    ASSERT_TRUE(queue.pop(frame));
  }
  // From now on the buffers only circulate: every frame comes in a buffer that
  // already had room for it.
  for (int round = 0; round < 20; ++round) {
    ASSERT_TRUE(queue.push([&](std::string& buffer) -> Status {
      EXPECT_GE(buffer.capacity(), bytes.size()) << "round " << round;
      buffer += bytes;
      return {};
    }));
    // Skipping the pop in rounds 0, 3, 6 and 9 fills the four places, so the push of round 10
    // meets a full queue and reuse is checked while frames are dropped too.
    if (round % 3 != 0) {
      ASSERT_TRUE(queue.pop(frame));
    }
  }
}

TEST(FrameQueue, DoesNotKeepHugeBuffers) {
  FrameQueue queue(2);
  std::string frame;
  ASSERT_TRUE(put(queue, std::string(util::kKeptCapacity * 4, 'x')));
  ASSERT_TRUE(queue.pop(frame));
  ASSERT_TRUE(put(queue, "s"));
  ASSERT_TRUE(queue.pop(frame));  // hands back the huge buffer: freed, not kept
  std::string small;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(queue.push([&](std::string& buffer) -> Status {
      EXPECT_LE(buffer.capacity(), util::kKeptCapacity);
      buffer += "t";
      return {};
    }));
    ASSERT_TRUE(queue.pop(small));
  }
}

}  // namespace
}  // namespace graph::tcpros

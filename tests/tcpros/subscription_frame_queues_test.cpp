#include "graph/tcpros/frame_queues.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace graph::tcpros {
namespace {

Frame frame(std::string text) { return Frame{std::move(text), nullptr}; }

std::vector<std::string> drain(FrameRing& ring) {
  std::vector<std::string> out;
  while (!ring.empty()) out.push_back(ring.pop().bytes);
  return out;
}

TEST(FrameRing, TheFrameBufferRefusesTheNinthFrame) {
  FrameRing buffer(kFrameBufferFrames);
  for (int i = 0; i < 8; ++i) {
    Frame f = frame(std::to_string(i));
    ASSERT_TRUE(buffer.push_unless_full(f));
  }
  Frame ninth = frame("8");
  EXPECT_FALSE(buffer.push_unless_full(ninth));
  EXPECT_EQ(ninth.bytes, "8");
  EXPECT_EQ(drain(buffer), (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7"}));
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

TEST(FrameRing, MovesFramesWithoutCopyingTheirBuffers) {
  FrameRing buffer(kFrameBufferFrames);
  FrameRing queue(2);
  Frame f = frame(std::string(1000, 'x'));
  const char* bytes = f.bytes.data();
  ASSERT_TRUE(buffer.push_unless_full(f));
  queue.push_dropping_oldest(buffer.pop());
  EXPECT_EQ(queue.pop().bytes.data(), bytes);
}

}  // namespace
}  // namespace graph::tcpros

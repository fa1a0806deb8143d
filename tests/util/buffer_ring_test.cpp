#include "graph/util/buffer_ring.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graph/util/kept_capacity.hpp"

namespace graph::util {
namespace {

std::vector<std::string> drain(BufferRing& ring) {
  std::vector<std::string> out;
  std::string taken;
  while (ring.pop_swap(taken)) out.push_back(taken);
  return out;
}

void push(BufferRing& ring, std::string bytes) { ring.push_swap(bytes); }

TEST(BufferRing, AFullRingDropsTheOldest) {
  struct Case {
    std::size_t size;
    std::vector<std::string> pushed;
    std::vector<std::string> kept;
  } cases[] = {
      {2, {"a", "b", "c"}, {"b", "c"}}, {2, {"a", "b", "c", "d", "e"}, {"d", "e"}},
      {1, {"a", "b"}, {"b"}},           {0, {"a", "b"}, {"b"}},  // 0 counts as 1
      {3, {"a", "b"}, {"a", "b"}},
  };
  for (const auto& c : cases) {
    BufferRing swapped(c.size);
    for (const auto& text : c.pushed) push(swapped, text);
    EXPECT_EQ(drain(swapped), c.kept) << c.size;
    BufferRing copied(c.size);
    for (const auto& text : c.pushed) copied.push_copy(text);
    EXPECT_EQ(drain(copied), c.kept) << c.size;
  }
}

TEST(BufferRing, KeepsOrderAcrossTheWrapAround) {
  BufferRing ring(2);
  std::vector<std::string> seen;
  std::string taken;
  for (int i = 0; i < 7; ++i) {
    push(ring, std::to_string(i));
    if (i % 2 == 1) {
      ASSERT_TRUE(ring.pop_swap(taken));
      seen.push_back(taken);
    }
  }
  for (auto& rest : drain(ring)) seen.push_back(rest);
  // 1 and 3 were pushed out while the ring was full.
  EXPECT_EQ(seen, (std::vector<std::string>{"0", "2", "4", "5", "6"}));
}

TEST(BufferRing, AnEmptyRingLeavesTheTakerUntouched) {
  BufferRing ring(3);
  std::string taken = "untouched";
  EXPECT_FALSE(ring.pop_swap(taken));
  EXPECT_EQ(taken, "untouched");
  ring.push_copy("a");
  ASSERT_TRUE(ring.pop_swap(taken));
  EXPECT_FALSE(ring.pop_swap(taken));
  EXPECT_EQ(taken, "a");
}

TEST(BufferRing, CopiesIntoTheBufferATakerLeftBehind) {
  BufferRing ring(1);
  std::string taker(1000, 'x');
  const char* spent = taker.data();
  ring.push_copy("first");
  ASSERT_TRUE(ring.pop_swap(taker));  // the taker's spent buffer stays in the slot
  EXPECT_EQ(taker, "first");
  ring.push_copy("second");
  std::string next;
  ASSERT_TRUE(ring.pop_swap(next));
  EXPECT_EQ(next, "second");
  EXPECT_EQ(next.data(), spent);
}

TEST(BufferRing, MovesBuffersWithoutCopyingThem) {
  BufferRing first(8);
  BufferRing ring(2);
  std::string bytes(1000, 'x');
  const char* data = bytes.data();
  first.push_swap(bytes);
  EXPECT_TRUE(bytes.empty());  // a spent buffer came back
  std::string passed;
  ASSERT_TRUE(first.pop_swap(passed));
  ring.push_swap(passed);
  std::string taken;
  ASSERT_TRUE(ring.pop_swap(taken));
  EXPECT_EQ(taken.data(), data);
}

// The bytes that a full ring drops come back to the pusher as its spent buffer.
TEST(BufferRing, APushIntoAFullRingGetsTheDroppedBuffer) {
  BufferRing ring(1);
  std::string oldest(1000, 'o');
  const char* dropped = oldest.data();
  ring.push_swap(oldest);
  std::string newest = "n";
  ring.push_swap(newest);
  EXPECT_TRUE(newest.empty());
  EXPECT_EQ(newest.data(), dropped);
  EXPECT_EQ(drain(ring), std::vector<std::string>{"n"});
}

TEST(BufferRing, ReusesBuffersOnceWarm) {
  BufferRing ring(4);
  std::string spare;
  std::string taken;
  const std::string bytes(200, 'x');
  // Warm up: every slot, the spare and the taker get a buffer of this size.
  for (int round = 0; round < 8; ++round) {
    spare.assign(bytes);
    ring.push_swap(spare);
    ASSERT_TRUE(ring.pop_swap(taken));
  }
  // From now on the buffers only circulate: every push gets back a buffer that has
  // room for the next one.
  for (int round = 0; round < 20; ++round) {
    EXPECT_GE(spare.capacity(), bytes.size()) << "round " << round;
    spare.assign(bytes);
    ring.push_swap(spare);
    if (round % 3 != 0) {
      ASSERT_TRUE(ring.pop_swap(taken));
    }
  }
}

TEST(BufferRing, DoesNotKeepHugeBuffers) {
  BufferRing ring(2);
  std::string huge(kKeptCapacity * 4, 'x');
  ring.push_swap(huge);
  std::string taken;
  ASSERT_TRUE(ring.pop_swap(taken));
  // The huge buffer goes back into a slot with the next take, and from there to a
  // pusher: freed on the way, not kept.
  ring.push_copy("s");
  ASSERT_TRUE(ring.pop_swap(taken));
  for (int i = 0; i < 4; ++i) {
    std::string spare = "t";
    ring.push_swap(spare);
    EXPECT_LE(spare.capacity(), kKeptCapacity);
    ASSERT_TRUE(ring.pop_swap(taken));
    EXPECT_LE(taken.capacity(), kKeptCapacity);
  }
}

}  // namespace
}  // namespace graph::util

#include "graph/xmlrpc/endpoint/connection_slots.hpp"

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace graph::xmlrpc::endpoint {
namespace {

using namespace std::chrono_literals;
using Standing = ConnectionSlots::Standing;
using Clock = std::chrono::steady_clock;

// Slots on a clock of the test's own whose connections are named; closing one records
// its name, refusing one "refused <name>".
class SlotsTest : public ::testing::Test {
 protected:
  explicit SlotsTest(SlotRules rules = SlotRules{.capacity = 3}) : slots{rules, [this] { return now; }} {}

  std::optional<ConnectionSlots::Id> admit(std::string name) {
    return slots.admit([this, name] { closed.push_back(name); }, [this, name] { closed.push_back("refused " + name); });
  }

  Clock::time_point now{};
  ConnectionSlots slots;
  std::vector<std::string> closed;
};

TEST_F(SlotsTest, FullSlotsGiveUpTheConnectionIdleLongest) {
  auto a = admit("a"), b = admit("b"), c = admit("c");
  ASSERT_TRUE(a && b && c);
  EXPECT_TRUE(closed.empty());
  // a reads a request and is idle again afterwards: b has now been idle longest.
  EXPECT_EQ(slots.handling(*a), Standing::kept);
  EXPECT_EQ(slots.waiting(*a), Standing::kept);
  // Idle already: a second notice keeps the first time.
  EXPECT_EQ(slots.waiting(*c), Standing::kept);
  auto d = admit("d");
  ASSERT_TRUE(d);
  EXPECT_EQ(closed, (std::vector<std::string>{"b"}));
  EXPECT_EQ(slots.handling(*b), Standing::given_up) << "a connection that gave its slot up must close";
  EXPECT_EQ(slots.held(), 3u);
  ASSERT_TRUE(admit("e"));
  ASSERT_TRUE(admit("f"));
  EXPECT_EQ(closed, (std::vector<std::string>{"b", "c", "a"}));
}

TEST_F(SlotsTest, BusyConnectionsAreNeverGivenUp) {
  auto a = admit("a"), b = admit("b"), c = admit("c");
  ASSERT_TRUE(a && b && c);
  for (auto id : {*a, *b, *c}) EXPECT_EQ(slots.handling(id), Standing::kept);
  // However long they take.
  now += 1h;
  EXPECT_EQ(admit("d"), std::nullopt);
  EXPECT_TRUE(closed.empty());
  // One ends: its slot is free without anyone being closed.
  slots.release(*b);
  auto e = admit("e");
  ASSERT_TRUE(e);
  EXPECT_TRUE(closed.empty());
  EXPECT_EQ(slots.handling(*e), Standing::kept);
  EXPECT_EQ(admit("f"), std::nullopt);
}

TEST_F(SlotsTest, CloseAllClosesEveryConnectionAndAdmitsNoMore) {
  auto a = admit("a"), b = admit("b");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(slots.handling(*b), Standing::kept);
  EXPECT_EQ(slots.reading(*a, 10, 100), Standing::kept);
  slots.close_all();
  EXPECT_EQ(closed.size(), 2u);
  EXPECT_EQ(slots.held(), 0u);
  EXPECT_EQ(slots.held_bytes(), 0u);
  EXPECT_EQ(admit("c"), std::nullopt);
  EXPECT_EQ(slots.waiting(*a), Standing::given_up);
  slots.release(*a);  // harmless after the end
}

// One connection on the only slot, at a point of its request; a new peer comes.
struct StallCase {
  const char* what;
  std::size_t received;  // 0: nothing of a request yet
  std::chrono::milliseconds waited;
  bool complete;
  bool given_up;
};

void PrintTo(const StallCase& given, std::ostream* out) { *out << given.what; }

class StalledRequestTest : public SlotsTest, public ::testing::WithParamInterface<StallCase> {
 protected:
  StalledRequestTest() : SlotsTest(SlotRules{.capacity = 1}) {}
};

TEST_P(StalledRequestTest, GivesItsSlotUpToANewPeerOnlyWhenStalled) {
  const StallCase& given = GetParam();
  auto a = admit("a");
  ASSERT_TRUE(a);
  if (given.received > 0) {
    EXPECT_EQ(slots.reading(*a, given.received, given.received), Standing::kept);
  }
  if (given.complete) {
    EXPECT_EQ(slots.handling(*a), Standing::kept);
  }
  now += given.waited;
  const auto b = admit("b");
  EXPECT_EQ(b.has_value(), given.given_up);
  EXPECT_EQ(closed, given.given_up ? std::vector<std::string>{"a"} : std::vector<std::string>{});
  EXPECT_EQ(slots.handling(*a), given.given_up ? Standing::given_up : Standing::kept);
}

// The rules by default: stalled after 2 s, or below 1 KiB/s on average.
INSTANTIATE_TEST_SUITE_P(DefaultRules, StalledRequestTest,
                         ::testing::Values(StallCase{"idle_at_once", 0, 0ms, false, true},
                                           StallCase{"first_bytes_just_in", 1, 0ms, false, false},
                                           StallCase{"one_byte_in_a_second", 1, 1s, false, true},
                                           StallCase{"at_the_floor_rate", 1024, 1s, false, false},
                                           StallCase{"above_the_floor_rate", 4096, 1s, false, false},
                                           StallCase{"fast_but_unfinished_just_short_of_2_s", 1 << 20, 1999ms, false,
                                                     false},
                                           StallCase{"fast_but_unfinished_for_2_s", 1 << 20, 2s, false, true},
                                           StallCase{"complete_and_handled_for_an_hour", 300, 1h, true, false}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(SlotsTest, TheMostStalledGoesFirst) {
  auto reader = admit("reader"), trickler = admit("trickler"), idle = admit("idle");
  ASSERT_TRUE(reader && trickler && idle);
  EXPECT_EQ(slots.reading(*reader, 600 << 10, 600 << 10), Standing::kept);
  now += 1s;
  EXPECT_EQ(slots.reading(*trickler, 2, 2), Standing::kept);
  now += 2s;
  // After 3 s: the idle one is 3 s behind the floor rate, the trickler (2 bytes) a little
  // less, and the reader far ahead of it, though unfinished too long. Each newcomer's
  // request comes at once and is being handled.
  for (const char* name : {"x", "y", "z"}) {
    auto next = admit(name);
    ASSERT_TRUE(next) << name;
    EXPECT_EQ(slots.handling(*next), Standing::kept);
  }
  EXPECT_EQ(closed, (std::vector<std::string>{"idle", "trickler", "reader"}));
  EXPECT_EQ(admit("w"), std::nullopt);
}

class HeldBytesTest : public SlotsTest {
 protected:
  HeldBytesTest() : SlotsTest(SlotRules{.capacity = 8, .max_held_bytes = 100}) {}
};

TEST_F(HeldBytesTest, OverTheBoundTheRequestHoldingTheMostIsRefused) {
  auto a = admit("a"), b = admit("b"), c = admit("c"), d = admit("d");
  ASSERT_TRUE(a && b && c && d);
  EXPECT_EQ(slots.reading(*a, 40, 40), Standing::kept);
  EXPECT_EQ(slots.reading(*b, 30, 30), Standing::kept);
  EXPECT_EQ(slots.reading(*c, 10, 20), Standing::kept);
  EXPECT_EQ(slots.held_bytes(), 90u);
  // c grows to hold the most and takes the total over: c itself is refused.
  EXPECT_EQ(slots.reading(*c, 40, 45), Standing::refused);
  EXPECT_EQ(slots.held_bytes(), 70u);
  EXPECT_TRUE(closed.empty()) << "the one that read is told by the reply";
  // d ties with a: the one waiting longer is refused, and told.
  EXPECT_EQ(slots.reading(*d, 40, 40), Standing::kept);
  EXPECT_EQ(closed, (std::vector<std::string>{"refused a"}));
  EXPECT_EQ(slots.held_bytes(), 70u);
  // Refused for good: every later step says so, and the slot is no one's to take.
  EXPECT_EQ(slots.reading(*a, 41, 41), Standing::refused);
  EXPECT_EQ(slots.handling(*a), Standing::refused);
  EXPECT_EQ(slots.waiting(*c), Standing::refused);
  // A complete request no longer counts, nor one that has ended.
  EXPECT_EQ(slots.handling(*b), Standing::kept);
  EXPECT_EQ(slots.held_bytes(), 40u);
  slots.release(*d);
  EXPECT_EQ(slots.held_bytes(), 0u);
  EXPECT_EQ(slots.held(), 3u);
}

TEST_F(HeldBytesTest, EachGrowthOverTheBoundRefusesTheLargestAndOneRequestAloneGoesToo) {
  auto a = admit("a"), b = admit("b"), c = admit("c");
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(slots.reading(*a, 35, 35), Standing::kept);
  EXPECT_EQ(slots.reading(*b, 30, 30), Standing::kept);
  EXPECT_EQ(slots.reading(*c, 10, 10), Standing::kept);
  // c jumps to 90: c, now the largest, goes, and 65 are left.
  EXPECT_EQ(slots.reading(*c, 90, 90), Standing::refused);
  EXPECT_EQ(slots.held_bytes(), 65u);
  // b jumps to 80: b (80) goes, and 35 are left.
  EXPECT_EQ(slots.reading(*b, 80, 80), Standing::refused);
  EXPECT_EQ(slots.held_bytes(), 35u);
  // One request alone over the bound goes too.
  auto e = admit("e");
  ASSERT_TRUE(e);
  EXPECT_EQ(slots.reading(*e, 150, 150), Standing::refused);
  EXPECT_EQ(slots.held_bytes(), 35u);
  EXPECT_TRUE(closed.empty());
}

// A complete request queued for the handler keeps counting: it is refused like an
// unfinished one when it holds the most, but never given up however long it waits.
TEST_F(HeldBytesTest, AQueuedRequestCountsUntilHandledAndIsNeverGivenUp) {
  auto a = admit("a");
  ASSERT_TRUE(a);
  EXPECT_EQ(slots.reading(*a, 60, 60), Standing::kept);
  EXPECT_EQ(slots.queued(*a), Standing::kept);
  EXPECT_EQ(slots.held_bytes(), 60u);
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(admit("idle " + std::to_string(i)));
  now += 1h;
  // Every slot is held and a has waited an hour: an idle one gives its slot up.
  auto b = admit("b");
  ASSERT_TRUE(b);
  EXPECT_EQ(closed, (std::vector<std::string>{"idle 0"}));
  // b takes the total over and a, queued, holds the most: a is refused, and told.
  EXPECT_EQ(slots.reading(*b, 50, 50), Standing::kept);
  EXPECT_EQ(closed, (std::vector<std::string>{"idle 0", "refused a"}));
  EXPECT_EQ(slots.handling(*a), Standing::refused);
  EXPECT_EQ(slots.held_bytes(), 50u);
  // Once handled, a queued request no longer counts.
  EXPECT_EQ(slots.queued(*b), Standing::kept);
  EXPECT_EQ(slots.held_bytes(), 50u);
  EXPECT_EQ(slots.handling(*b), Standing::kept);
  EXPECT_EQ(slots.held_bytes(), 0u);
}

TEST_F(SlotsTest, AReaderGivenUpReleasesWhatItHeld) {
  auto a = admit("a"), b = admit("b"), c = admit("c");
  ASSERT_TRUE(a && b && c);
  for (auto id : {*b, *c}) EXPECT_EQ(slots.handling(id), Standing::kept);
  EXPECT_EQ(slots.reading(*a, 5, 4096), Standing::kept);
  now += 2s;
  ASSERT_TRUE(admit("d"));
  EXPECT_EQ(closed, (std::vector<std::string>{"a"}));
  EXPECT_EQ(slots.held_bytes(), 0u);
}

}  // namespace
}  // namespace graph::xmlrpc::endpoint

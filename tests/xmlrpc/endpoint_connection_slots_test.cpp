#include "graph/xmlrpc/endpoint/connection_slots.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace graph::xmlrpc::endpoint {
namespace {

// Slots whose connections are named; closing one records its name.
class SlotsTest : public ::testing::Test {
 protected:
  ConnectionSlots slots{3};
  std::vector<std::string> closed;

  std::optional<ConnectionSlots::Id> admit(std::string name) {
    return slots.admit([this, name] { closed.push_back(name); });
  }
};

TEST_F(SlotsTest, FullSlotsGiveUpTheConnectionIdleLongest) {
  auto a = admit("a"), b = admit("b"), c = admit("c");
  ASSERT_TRUE(a && b && c);
  EXPECT_TRUE(closed.empty());
  // a reads a request and is idle again afterwards: b has now been idle longest.
  EXPECT_TRUE(slots.set_idle(*a, false));
  EXPECT_TRUE(slots.set_idle(*a, true));
  // Idle already: a second notice keeps the first time.
  EXPECT_TRUE(slots.set_idle(*c, true));
  auto d = admit("d");
  ASSERT_TRUE(d);
  EXPECT_EQ(closed, (std::vector<std::string>{"b"}));
  EXPECT_FALSE(slots.set_idle(*b, false)) << "a connection that gave its slot up must close";
  EXPECT_EQ(slots.held(), 3u);
  ASSERT_TRUE(admit("e"));
  ASSERT_TRUE(admit("f"));
  EXPECT_EQ(closed, (std::vector<std::string>{"b", "c", "a"}));
}

TEST_F(SlotsTest, BusyConnectionsAreNeverGivenUp) {
  auto a = admit("a"), b = admit("b"), c = admit("c");
  ASSERT_TRUE(a && b && c);
  for (auto id : {*a, *b, *c}) EXPECT_TRUE(slots.set_idle(id, false));
  EXPECT_EQ(admit("d"), std::nullopt);
  EXPECT_TRUE(closed.empty());
  // One ends: its slot is free without anyone being closed.
  slots.release(*b);
  auto e = admit("e");
  ASSERT_TRUE(e);
  EXPECT_TRUE(closed.empty());
  EXPECT_TRUE(slots.set_idle(*e, false));
  EXPECT_EQ(admit("f"), std::nullopt);
}

TEST_F(SlotsTest, CloseAllClosesEveryConnectionAndAdmitsNoMore) {
  auto a = admit("a"), b = admit("b");
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(slots.set_idle(*b, false));
  slots.close_all();
  EXPECT_EQ(closed.size(), 2u);
  EXPECT_EQ(slots.held(), 0u);
  EXPECT_EQ(admit("c"), std::nullopt);
  EXPECT_FALSE(slots.set_idle(*a, true));
  slots.release(*a);  // harmless after the end
}

}  // namespace
}  // namespace graph::xmlrpc::endpoint

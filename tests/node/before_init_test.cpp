// The public operations in a process whose node has not been initialised.
#include <gtest/gtest.h>

#include "graph/node/node.hpp"

namespace graph::node {
namespace {

TEST(BeforeInit, NotRunningAndNoParameters) {
  EXPECT_FALSE(ok());
  EXPECT_FALSE(param("~log_names").has_value());
}

TEST(BeforeInitDeathTest, LogCallIsAFatalStop) {
  EXPECT_EXIT(log(kInfo, "too early", "f.cpp", 1), ::testing::ExitedWithCode(101),
              "ROS is not initialized: the node must be initialized");
}

}  // namespace
}  // namespace graph::node

namespace graph::node {
namespace {

// A first init that fails (here on the node name, before anything is opened) still
// counts, and any later one is refused; no node is recorded.
TEST(Init, OnlyOnceEvenAfterAFailure) {
  const std::vector<std::string> args = {"listener", "__hostname:=localhost", "__name:=a/b"};
  auto first = init(args, "listener", false);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().kind(), ErrorKind::naming);
  auto second = init(args, "listener", false);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().text(), "Cannot initialize multiple nodes");
  EXPECT_FALSE(ok());
}

}  // namespace
}  // namespace graph::node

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
  EXPECT_EXIT(log(info, "too early", "f.cpp", 1), ::testing::ExitedWithCode(101),
              "ROS is not initialized: the node must be initialized");
}

}  // namespace
}  // namespace graph::node

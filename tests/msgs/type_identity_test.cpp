#include "graph/msgs/type_identity.hpp"

#include <gtest/gtest.h>

#include <string>

namespace graph::msgs {
namespace {

// The exact bytes are compared with what the standard tools send in a process-level
// test; here the sizes and the shape that a one-character slip would break.
TEST(TypeIdentity, StdString) {
  EXPECT_EQ(kStdStringType.name, "std_msgs/String");
  EXPECT_EQ(kStdStringType.md5sum, "992ce8a1687cec8c8bd883ec73ca41d1");
  EXPECT_EQ(kStdStringType.definition, "string data\n");
}

TEST(TypeIdentity, RosoutLog) {
  EXPECT_EQ(kRosoutLogType.name, "rosgraph_msgs/Log");
  EXPECT_EQ(kRosoutLogType.md5sum, "acffd30cd6b6de30f120938c17c593fb");
  const std::string_view d = kRosoutLogType.definition;
  EXPECT_EQ(d.size(), 1111u);
  EXPECT_TRUE(d.starts_with("##\n## Severity level constants\n##\nbyte DEBUG=1 #debug level\n"));
  EXPECT_NE(d.find("\n\n" + std::string(80, '=') + "\nMSG: std_msgs/Header\n"), std::string_view::npos);
  EXPECT_TRUE(d.ends_with("time stamp\n#Frame this data is associated with\nstring frame_id\n"));
}

TEST(TypeIdentity, Clock) {
  EXPECT_EQ(kClockType.name, "rosgraph_msgs/Clock");
  EXPECT_EQ(kClockType.md5sum, "a9c97c1d230cfc112e270351a944ee47");
  EXPECT_EQ(kClockType.definition.size(), 184u);
  EXPECT_TRUE(kClockType.definition.ends_with("\ntime clock\n"));
}

}  // namespace
}  // namespace graph::msgs

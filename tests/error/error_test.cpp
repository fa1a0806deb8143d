#include "graph/error/error.hpp"

#include <gtest/gtest.h>

namespace graph {
namespace {

TEST(Error, ChainListsCausesNearestFirstAfterCaused_by) {
  Error inner = Error(ErrorKind::io, "connection refused");
  Error middle = Error(ErrorKind::protocol, "Could not connect to /chatter").caused_by(inner);
  Error outer = Error(ErrorKind::communication, "outer").caused_by(middle);
  EXPECT_EQ(outer.chain(), "outer\nCaused by:Could not connect to /chatter\nCaused by:connection refused");
  EXPECT_EQ(outer.causes().size(), 2u);
  EXPECT_TRUE(outer.causes()[0].causes().empty());
}

TEST(Error, RenderNamesTheKind) {
  EXPECT_EQ(Error(ErrorKind::naming, "Name in path is empty").render(), "naming error: Name in path is empty");
}

}  // namespace
}  // namespace graph

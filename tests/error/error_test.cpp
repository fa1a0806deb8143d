/*
 * Checks how an Error renders itself and its causes, how Result and Status carry one through a
 * call chain, and how they compare. Three small helpers form that chain: parse_digit gives a
 * number or fails, and doubled and check_digit call it and forward its error into a Result of
 * another value type.
 */
#include "graph/error/error.hpp"

#include <gtest/gtest.h>

#include <string>

namespace graph {
namespace {

TEST(Error, ChainListsCausesNearestFirstAfterCaused_by) {
  Error inner = Error(ErrorKind::io, "connection refused");
  Error middle = Error(ErrorKind::protocol, "Could not connect to /chatter").caused_by(inner);
  Error outer = Error(ErrorKind::communication, "outer").caused_by(middle);
  EXPECT_EQ(outer.chain(), "outer\nCaused by:Could not connect to /chatter\nCaused by:connection refused");
  // middle already carried inner, so outer's list must come out flat: 2 entries, the first holding
  // no causes of its own.
  EXPECT_EQ(outer.causes().size(), 2u);
  EXPECT_TRUE(outer.causes()[0].causes().empty());
}

TEST(Error, RenderNamesTheKind) {
  EXPECT_EQ(Error(ErrorKind::naming, "Name in path is empty").render(), "naming error: Name in path is empty");
}

Result<int> parse_digit(char c) {
  if (c < '0' || c > '9') return fail(ErrorKind::protocol, std::string("not a digit: ") + c);
  return c - '0';
}

// The early return hands the callee's error on unchanged into a Result of another type.
Result<std::string> doubled(char c) {
  auto digit = parse_digit(c);
  if (!digit) return forward_error(digit);
  return std::to_string(*digit * 2);
}

// Drops the digit and keeps only success or the error; the empty braces are the successful Status.
Status check_digit(char c) {
  auto digit = parse_digit(c);
  if (!digit) return forward_error(digit);
  return {};
}

TEST(Result, ForwardErrorReturnsTheErrorAsItIs) {
  EXPECT_EQ(doubled('4'), "8");
  const auto failed = doubled('x');
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), Error(ErrorKind::protocol, "not a digit: x"));
  EXPECT_TRUE(check_digit('7'));
  EXPECT_EQ(check_digit('y'), fail(ErrorKind::protocol, "not a digit: y"));
}

TEST(Result, ComparesLikeStdExpected) {
  const Result<int> five = 5;
  const Result<int> failed = fail(ErrorKind::io, "gone");
  EXPECT_TRUE(five == Result<int>(5));
  EXPECT_FALSE(five == Result<int>(6));
  EXPECT_TRUE(five == 5);
  EXPECT_FALSE(failed == 5);
  // Compared in both orders: a success must not equal a failure, whichever side holds the error.
  EXPECT_FALSE(five == failed);
  EXPECT_FALSE(failed == five);
  EXPECT_TRUE(failed == Result<int>(fail(ErrorKind::io, "gone")));
  EXPECT_FALSE(failed == Result<int>(fail(ErrorKind::io, "other")));
  EXPECT_TRUE(failed == fail(ErrorKind::io, "gone"));
  EXPECT_FALSE(five == fail(ErrorKind::io, "gone"));
  EXPECT_TRUE(Status() == Status());
  EXPECT_FALSE(Status() == Status(fail(ErrorKind::io, "gone")));
  EXPECT_TRUE(Status(fail(ErrorKind::io, "gone")) == fail(ErrorKind::io, "gone"));
}

}  // namespace
}  // namespace graph

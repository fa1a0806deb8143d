/*
 * Runs check_field against one fixed header, row by row, and pins the outcome together with the
 * exact error text. A row with a null error must pass; any other row must fail with that text and
 * ErrorKind::protocol.
 */
#include "graph/tcpros/field_check.hpp"

#include <gtest/gtest.h>

namespace graph::tcpros {
namespace {

struct Case {
  const char* field;
  const char* expected;
  const char* error;  // nullptr: the check passes
};

TEST(CheckField, Table) {
  // The blank after /chatter must survive into the comparison, so '/chatter' does not match it.
  // The empty callerid counts as present and equals an expected "", while latching, which is not
  // in the header at all, is reported as missing.
  const Header header{{"md5sum", "*"}, {"type", "std_msgs/String"}, {"callerid", ""}, {"topic", "/chatter "}};
  const Case cases[] = {
      {"type", "std_msgs/String", nullptr},
      {"callerid", "", nullptr},
      {"topic", "/chatter", "Data field 'topic' within header mismatched. Expected: '/chatter' Actual: '/chatter '"},
      {"md5sum", "992ce8a1687cec8c8bd883ec73ca41d1",
       "Data field 'md5sum' within header mismatched. Expected: '992ce8a1687cec8c8bd883ec73ca41d1' Actual: '*'"},
      {"type", "std_msgs/string",
       "Data field 'type' within header mismatched. Expected: 'std_msgs/string' Actual: 'std_msgs/String'"},
      {"latching", "1", "Data field 'latching' within header missing"},
      {"", "x", "Data field '' within header missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    auto status = check_field(header, c.field, c.expected);
    if (!c.error) {
      EXPECT_TRUE(status) << status.error().text();
    } else {
      ASSERT_FALSE(status);
      EXPECT_EQ(status.error().text(), c.error);
      EXPECT_EQ(status.error().kind(), ErrorKind::protocol);
    }
  }
}

}  // namespace
}  // namespace graph::tcpros

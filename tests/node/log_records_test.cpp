/*
 * Checks what LogRecords passes to its publication and when. The fixture joins the records to a
 * fake publication and to real topic tables: the publication decides whether a record goes out,
 * the tables decide which topics it lists.
 */
#include "graph/node/log_records.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fakes.hpp"
#include "graph/names/settings.hpp"

namespace graph::node {
namespace {

using Topics = std::vector<std::string>;

// `records` is built from `identity` and `tables`, so it has to stay declared after them.
struct Fixture {
  test::Events events;
  std::vector<msgs::LogRecord> published;
  names::Identity identity =
      *names::form_identity(names::Settings{"http://localhost:11311/", "localhost", "", "listener"});
  TopicTables tables;
  LogRecords records{identity, tables};

  test::FakePublication* publish_on(const std::string& topic) {
    auto publication = std::make_shared<test::FakePublication>(events, published, topic);
    // Read before the move; the pointer lasts only as long as the publication, which `records` or
    // the taker of it owns.
    auto* fake = publication.get();
    records.set_publication(std::move(publication), topic);
    return fake;
  }
};

TEST(LogRecords, HandsRecordsOverOnlyWhileThePublicationIsHeld) {
  Fixture node;
  node.records.publish(2, "before", "", "f", 1);
  node.publish_on("/rosout");
  // The two text parts are joined into one message, "Received: " and "hello" giving "Received:
  // hello".
  node.records.publish(2, "Received: ", "hello", "src/main2.cpp", 29);
  auto taken = node.records.take_publication();
  EXPECT_TRUE(taken.publication);
  EXPECT_EQ(taken.topic, "/rosout");
  node.records.publish(2, "after", "", "f", 3);

  ASSERT_EQ(node.published.size(), 1u);
  EXPECT_EQ(node.published[0].name, "/listener");
  EXPECT_EQ(node.published[0].msg, "Received: hello");
  EXPECT_EQ(node.published[0].file, "src/main2.cpp");
  EXPECT_EQ(node.published[0].line, 29u);
  // Taking it again finds nothing: only one caller releases it.
  EXPECT_FALSE(node.records.take_publication().publication);
}

// The thread's copy of the published topics follows every change of the tables.
TEST(LogRecords, CarryThePublishedTopicsOfTheirTime) {
  Fixture node;
  node.publish_on("/rosout");
  node.tables.add_publication("/rosout", "rosgraph_msgs/Log", 1);
  node.records.publish(2, "one", "", "f", 1);
  node.tables.add_publication("/other", "rosgraph_msgs/Log", 2);
  node.records.publish(2, "two", "", "f", 2);
  // Only the tables change here. The publication is still held, so the third record goes out,
  // listing just "/other".
  node.tables.remove_publication("/rosout");
  node.records.publish(2, "three", "", "f", 3);

  ASSERT_EQ(node.published.size(), 3u);
  EXPECT_EQ(node.published[0].topics, (Topics{"/rosout"}));
  EXPECT_EQ(node.published[1].topics, (Topics{"/rosout", "/other"}));
  EXPECT_EQ(node.published[2].topics, (Topics{"/other"}));
}

}  // namespace
}  // namespace graph::node

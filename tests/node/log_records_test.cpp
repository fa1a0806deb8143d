#include "graph/node/log_records.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fakes.hpp"
#include "graph/log/console.hpp"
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

// Within a run of callbacks that holds its console lines, the records wait with them
// and go together when the lines do, in order and stamped with the time of the first;
// a log call that does not hold sends those first.
TEST(LogRecordsHeld, WaitWithTheLinesAndGoWithThemInOneStep) {
  Fixture node;
  auto* publication = node.publish_on("/rosout");
  publication->subscribers = 1;
  log::hold_console_lines(true);
  node.records.publish(2, "Received: ", "one", "src/main2.cpp", 29);
  node.records.publish(2, "Received: ", "two", "src/main2.cpp", 29);
  EXPECT_TRUE(node.published.empty());
  EXPECT_TRUE(log::console_lines_held());
  log::hold_console_lines(false);
  log::flush_console_lines();
  EXPECT_FALSE(log::console_lines_held());
  ASSERT_EQ(publication->batches, (std::vector<std::size_t>{2}));
  EXPECT_EQ(node.published[0].msg, "Received: one");
  EXPECT_EQ(node.published[1].msg, "Received: two");
  EXPECT_EQ(node.published[0].stamp, node.published[1].stamp);

  log::hold_console_lines(true);
  node.records.publish(2, "held", "", "f", 1);
  log::hold_console_lines(false);
  node.records.publish(2, "at once", "", "f", 2);
  ASSERT_EQ(publication->batches, (std::vector<std::size_t>{2, 1, 1}));
  EXPECT_EQ(node.published[2].msg, "held");
  EXPECT_EQ(node.published[3].msg, "at once");
  log::flush_console_lines();  // nothing is left to go
  EXPECT_EQ(node.published.size(), 4u);
}

// A batch never holds more than half the log topic's queue, so that it cannot push a
// waiting record out by itself; with nobody subscribed nothing waits; and records
// still held when the publication is taken are dropped like later ones.
TEST(LogRecordsHeld, BoundedNotWhenNobodyListensAndDroppedOnceTaken) {
  Fixture node;
  auto* publication = node.publish_on("/rosout");
  log::hold_console_lines(true);
  node.records.publish(2, "nobody", "", "f", 1);
  EXPECT_EQ(publication->batches, (std::vector<std::size_t>{1}));

  publication->subscribers = 1;
  for (std::size_t i = 0; i < LogRecords::kMaxHeldRecords + 3; ++i) node.records.publish(2, "many", "", "f", 2);
  EXPECT_EQ(publication->batches, (std::vector<std::size_t>{1, LogRecords::kMaxHeldRecords}));
  ASSERT_TRUE(node.records.take_publication().publication);
  log::hold_console_lines(false);
  log::flush_console_lines();
  EXPECT_EQ(node.published.size(), 1 + LogRecords::kMaxHeldRecords);
}

}  // namespace
}  // namespace graph::node

/*
 * Checks the topic tables through their own calls and through the node view that reads them.
 * Subscriptions are made by a function handed to the tables, and Maker counts its runs to show
 * whether the tables called it. The publication tests follow the version number, by which a reader
 * can tell that its copy of the topics is out of date.
 */
#include "graph/node/topic_tables.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fakes.hpp"
#include "graph/msgs/type_identity.hpp"

namespace graph::node {
namespace {

using AtExit = TopicTables::AtExit;
using Topics = std::vector<std::string>;

// Makes fake subscriptions and counts how often it was asked to.
struct Maker {
  test::Events events;
  int made = 0;
  // Counting happens when the returned function runs, not here. That function keeps a pointer to
  // this Maker, which must therefore outlive it.
  TopicTables::MakeSubscription make(const std::string& topic) {
    return [this, topic]() -> Result<std::shared_ptr<tcpros::Subscription>> {
      ++made;
      return std::shared_ptr<tcpros::Subscription>(std::make_shared<test::FakeSubscription>(events, topic));
    };
  }
};

TEST(TopicTables, RefusesATopicOfAnotherTypeWithoutMakingItsSubscription) {
  TopicTables tables;
  Maker maker;
  ASSERT_TRUE(tables.add_subscription("/chatter", msgs::kStdStringType, AtExit::withdraw, maker.make("/chatter")));
  auto refused = tables.add_subscription("/chatter", msgs::kClockType, AtExit::withdraw, maker.make("/chatter"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ErrorKind::type_mismatch);
  // Still 1: the type is compared before the maker runs, so the refusal leaves no subscription
  // behind.
  EXPECT_EQ(maker.made, 1);
  EXPECT_EQ(tables.node_view().subscriptions().size(), 1u);
}

TEST(TopicTables, ATopicSubscribedTwiceIsListedOnce) {
  TopicTables tables;
  Maker maker;
  ASSERT_TRUE(tables.add_subscription("/chatter", msgs::kStdStringType, AtExit::withdraw, maker.make("/chatter")));
  ASSERT_TRUE(tables.add_subscription("/chatter", msgs::kStdStringType, AtExit::withdraw, maker.make("/chatter")));
  // Each subscriber gets a subscription of its own; only the listing merges them by topic.
  EXPECT_EQ(maker.made, 2);
  ASSERT_EQ(tables.node_view().subscriptions().size(), 1u);
  EXPECT_EQ(tables.node_view().subscriptions()[0].first, "/chatter");
}

TEST(TopicTables, TheExitTakesOnlyTheSubscriptionsItWithdraws) {
  TopicTables tables;
  Maker maker;
  auto chatter = tables.add_subscription("/chatter", msgs::kStdStringType, AtExit::withdraw, maker.make("/chatter"));
  auto clock = tables.add_subscription("/clock", msgs::kClockType, AtExit::keep, maker.make("/clock"));
  ASSERT_TRUE(chatter && clock);
  EXPECT_EQ(tables.take_withdrawn_at_exit(), (Topics{"/chatter"}));
  // The exit has already taken this one, so removing it gives false; a caller can tell from this
  // that it is not the one to withdraw the topic. The kept "/clock" can still be removed.
  EXPECT_FALSE(tables.remove_subscription(*chatter));
  EXPECT_TRUE(tables.remove_subscription(*clock));
  EXPECT_TRUE(tables.node_view().subscriptions().empty());
}

TEST(TopicTables, EveryChangeOfThePublicationsGivesANewVersion) {
  TopicTables tables;
  // Starts with an entry to show that the copy replaces the old contents, even when there is
  // nothing to copy.
  Topics topics{"stale"};
  const auto empty = tables.publications_version();
  EXPECT_EQ(tables.copy_published_topics(topics), empty);
  EXPECT_TRUE(topics.empty());

  tables.add_publication("/rosout", "rosgraph_msgs/Log", 4242);
  const auto one = tables.publications_version();
  EXPECT_NE(one, empty);
  EXPECT_EQ(tables.copy_published_topics(topics), one);
  EXPECT_EQ(topics, (Topics{"/rosout"}));
  EXPECT_EQ(tables.node_view().publication_port("/rosout"), 4242);

  tables.remove_publication("/rosout");
  EXPECT_NE(tables.publications_version(), one);
  // The tables are empty again, yet the version is not the first one: versions tell changes apart,
  // not contents.
  EXPECT_NE(tables.publications_version(), empty);
  EXPECT_FALSE(tables.node_view().publication_port("/rosout"));
}

// A thread's cached topics must never be taken for current in another node's tables.
TEST(TopicTables, TwoTablesNeverShareAVersion) {
  TopicTables first;
  TopicTables second;
  // Neither table has changed yet, so a counter starting at the same number in each would fail
  // here.
  EXPECT_NE(first.publications_version(), second.publications_version());
}

}  // namespace
}  // namespace graph::node

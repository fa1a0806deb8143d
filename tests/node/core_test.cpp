#include "graph/node/core.hpp"

#include <gtest/gtest.h>

#include "fakes.hpp"
#include "graph/tcpros/type_identity.hpp"

namespace graph::node {
namespace {

using testing::CoreWithFakes;
using Events = std::vector<std::string>;

Status no_frames(std::string_view) { return {}; }

TEST(ShutdownRequest, ReleasesThenUnregistersThenSetsTheSignal) {
  CoreWithFakes node;
  ASSERT_TRUE(node.core->publish_log_topic("/rosout"));
  bool signal_at_unregister = true;
  node.master->on_call = [&](const std::string& method) {
    if (method == "unregisterPublisher") signal_at_unregister = node.core->shutdown_requested();
  };
  EXPECT_FALSE(node.core->shutdown_requested());

  node.core->request_shutdown();

  EXPECT_TRUE(node.core->shutdown_requested());
  EXPECT_FALSE(signal_at_unregister);
  EXPECT_EQ(node.events.taken(), (Events{"create publication /rosout", "registerPublisher /rosout rosgraph_msgs/Log",
                                         "release publication", "unregisterPublisher /rosout"}));
  EXPECT_TRUE(node.core->node_view().publications().empty());
  EXPECT_FALSE(node.core->node_view().publication_port("/rosout"));
}

TEST(ShutdownRequest, SecondRequestFindsNothingToRelease) {
  CoreWithFakes node;
  ASSERT_TRUE(node.core->publish_log_topic("/rosout"));
  node.core->request_shutdown();
  const auto after_first = node.events.taken();
  node.core->request_shutdown();
  EXPECT_EQ(node.events.taken(), after_first);
  EXPECT_TRUE(node.core->shutdown_requested());
}

TEST(ShutdownRequest, FailedUnregisterStillSetsTheSignal) {
  CoreWithFakes node;
  ASSERT_TRUE(node.core->publish_log_topic("/rosout"));
  node.master->failures.emplace("unregisterPublisher", testing::call_failure("gone"));
  node.core->request_shutdown();
  EXPECT_TRUE(node.core->shutdown_requested());
}

TEST(LogRecord, CarriesTheNodeAndCallAndThePublishedTopics) {
  CoreWithFakes node;
  ASSERT_TRUE(node.core->publish_log_topic("/rosout"));
  node.core->publish_log_record(2, "Received: hello", "src/main2.cpp", 29);
  node.core->publish_log_record(37, "", "f.cpp", 7);

  ASSERT_EQ(node.transport.published.size(), 2u);
  const auto& first = node.transport.published[0];
  EXPECT_EQ(first.seq, 0u);
  EXPECT_EQ(first.stamp, time::Time{});
  EXPECT_EQ(first.frame_id, "");
  EXPECT_EQ(first.level, 2);
  EXPECT_EQ(first.name, "/listener");
  EXPECT_EQ(first.msg, "Received: hello");
  EXPECT_EQ(first.file, "src/main2.cpp");
  EXPECT_EQ(first.function, "");
  EXPECT_EQ(first.line, 29u);
  EXPECT_EQ(first.topics, (std::vector<std::string>{"/rosout"}));
  // The per-thread record is reused: nothing of the first call is left in the second.
  const auto& second = node.transport.published[1];
  EXPECT_EQ(second.level, 37);
  EXPECT_EQ(second.msg, "");
  EXPECT_EQ(second.file, "f.cpp");
  EXPECT_EQ(second.line, 7u);
}

TEST(LogRecord, DroppedAfterTheShutdownHookAndWithoutPublication) {
  CoreWithFakes node;
  node.core->publish_log_record(2, "before any publication", "f", 1);
  ASSERT_TRUE(node.core->publish_log_topic("/rosout"));
  node.core->publish_log_record(2, "kept", "f", 2);
  node.core->request_shutdown();
  node.core->publish_log_record(2, "after shutdown", "f", 3);
  ASSERT_EQ(node.transport.published.size(), 1u);
  EXPECT_EQ(node.transport.published[0].msg, "kept");
}

TEST(LogRecord, PublishFailureIsNotTheCallersProblem) {
  CoreWithFakes node;
  ASSERT_TRUE(node.core->publish_log_topic("/rosout"));
  node.transport.publication->publish_failure = Error(ErrorKind::protocol, "too long");
  node.core->publish_log_record(2, "lost", "f", 1);
  node.transport.publication->publish_failure.reset();
  node.core->publish_log_record(2, "next", "f", 2);
  ASSERT_EQ(node.transport.published.size(), 1u);
  EXPECT_EQ(node.transport.published[0].msg, "next");
}

TEST(LogTopic, FailedRegistrationWithdrawsThePublication) {
  CoreWithFakes node;
  node.master->failures.emplace("registerPublisher", testing::call_failure("refused"));
  auto published = node.core->publish_log_topic("/rosout");
  ASSERT_FALSE(published);
  EXPECT_EQ(published.error().text(), "Client error: refused");
  EXPECT_EQ(node.events.taken(), (Events{"create publication /rosout", "registerPublisher /rosout rosgraph_msgs/Log",
                                         "release publication", "unregisterPublisher /rosout"}));
  EXPECT_TRUE(node.core->node_view().publications().empty());
}

TEST(LogTopic, TheEndpointSeesThePublicationAndItsPort) {
  CoreWithFakes node;
  ASSERT_TRUE(node.core->publish_log_topic("/rosout"));
  EXPECT_EQ(node.core->node_view().publications(),
            (std::vector<xmlrpc::endpoint::TopicType>{{"/rosout", "rosgraph_msgs/Log"}}));
  EXPECT_EQ(node.core->node_view().publication_port("/rosout"), 4242);
  EXPECT_FALSE(node.core->node_view().publication_port("/chatter"));
}

TEST(Subscribe, RegistersThenAppliesTheMastersList) {
  CoreWithFakes node;
  node.master->publishers = {"http://b:2/", "http://a:1/"};
  auto made = node.core->subscribe("chatter", tcpros::kStdStringType, 2, no_frames);
  ASSERT_TRUE(made) << made.error().render();
  EXPECT_EQ(made->topic, "/chatter");
  EXPECT_EQ(node.events.taken(),
            (Events{"create subscription /chatter std_msgs/String", "registerSubscriber /chatter std_msgs/String",
                    "apply /chatter http://b:2/ http://a:1/"}));
  EXPECT_EQ(node.core->known_publishers(*made->subscription),
            (std::vector<std::string>{"http://b:2/", "http://a:1/"}));
  EXPECT_EQ(node.core->node_view().subscriptions(),
            (std::vector<xmlrpc::endpoint::TopicType>{{"/chatter", "std_msgs/String"}}));
}

TEST(Subscribe, UnreachablePublishersLeaveTheSubscriptionStanding) {
  CoreWithFakes node;
  node.master->publishers = {"http://a:1/"};
  node.transport.apply_failure = Error(ErrorKind::io, "Connection refused");
  auto made = node.core->subscribe("chatter", tcpros::kStdStringType, 2, no_frames);
  ASSERT_TRUE(made);
  EXPECT_EQ(node.core->node_view().subscriptions().size(), 1u);
}

TEST(Subscribe, BadTopicIsTheNamingErrorAndMakesNothing) {
  CoreWithFakes node;
  for (std::string_view topic : {"", "a b", "__name:=x", "a//b"}) {
    auto made = node.core->subscribe(topic, tcpros::kStdStringType, 2, no_frames);
    ASSERT_FALSE(made) << topic;
    EXPECT_EQ(made.error().kind(), ErrorKind::naming) << topic;
  }
  EXPECT_TRUE(node.events.taken().empty());
}

TEST(Subscribe, AnotherTypeOnASubscribedTopicIsATypeMismatch) {
  CoreWithFakes node;
  ASSERT_TRUE(node.core->subscribe("/clock", tcpros::kClockType, 1, no_frames));
  auto made = node.core->subscribe("/clock", tcpros::kStdStringType, 2, no_frames);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().kind(), ErrorKind::type_mismatch);
  EXPECT_EQ(made.error().text(),
            "Attempted to connect to rosgraph_msgs/Clock topic '/clock' with message type std_msgs/String");
  EXPECT_EQ(node.core->node_view().subscriptions().size(), 1u);
  EXPECT_EQ(node.transport.subscriptions.size(), 1u);
}

TEST(Subscribe, FailedRegistrationWithdrawsAtOnce) {
  CoreWithFakes node;
  node.master->failures.emplace("registerSubscriber", testing::call_failure("no master"));
  auto made = node.core->subscribe("chatter", tcpros::kStdStringType, 2, no_frames);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().text(), "Client error: no master");
  EXPECT_EQ(node.events.taken(),
            (Events{"create subscription /chatter std_msgs/String", "registerSubscriber /chatter std_msgs/String",
                    "release subscription /chatter", "unregisterSubscriber /chatter"}));
  EXPECT_TRUE(node.core->node_view().subscriptions().empty());
}

TEST(Unsubscribe, RemovesReleasesThenUnregistersEvenWhenTheMasterFails) {
  CoreWithFakes node;
  auto made = node.core->subscribe("chatter", tcpros::kStdStringType, 2, no_frames);
  ASSERT_TRUE(made);
  node.master->failures.emplace("unregisterSubscriber", testing::call_failure("gone"));
  std::size_t subscriptions_at_release = 99;
  node.master->on_call = [&](const std::string&) {
    subscriptions_at_release = node.core->node_view().subscriptions().size();
  };
  node.core->unsubscribe(made->subscription, made->topic);
  EXPECT_EQ(subscriptions_at_release, 0u);
  const auto events = node.events.taken();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2], "release subscription /chatter");
  EXPECT_EQ(events.back(), "unregisterSubscriber /chatter");
}

TEST(PublisherUpdate, GoesToTheTopicsSubscriptionAndIgnoresOthers) {
  CoreWithFakes node;
  auto made = node.core->subscribe("chatter", tcpros::kStdStringType, 2, no_frames);
  ASSERT_TRUE(made);
  auto& view = node.core->node_view();
  // The outcomes handed to `done`, which must be called exactly once per list.
  auto apply = [&view](std::string_view topic, std::vector<std::string> uris) {
    std::vector<std::optional<std::string>> outcomes;
    view.apply_publishers(topic, std::move(uris),
                          [&outcomes](std::optional<std::string> failure) { outcomes.push_back(std::move(failure)); });
    return outcomes;
  };
  using Outcomes = std::vector<std::optional<std::string>>;
  EXPECT_EQ(apply("/other", {"http://x:1/"}), Outcomes{std::nullopt});
  EXPECT_EQ(apply("/chatter", {"http://c:3/"}), Outcomes{std::nullopt});
  EXPECT_EQ(node.core->known_publishers(*made->subscription), (std::vector<std::string>{"http://c:3/"}));
  node.transport.subscriptions[0]->apply_failure = Error(ErrorKind::io, "Connection refused");
  EXPECT_EQ(apply("/chatter", {"http://d:4/"}), Outcomes{"Connection refused"});
}

}  // namespace
}  // namespace graph::node

/*
 * Drives a node Core over a fake master and a fake transport and checks the order of its steps,
 * the state visible between them and what remains after a failure. A test builds its own
 * CoreWithFakes, calls the core, and then compares the shared event list with the expected
 * sequence or reads the topic tables through node_view. Hooks on the master look at the core from
 * inside a call, and held publisher lists keep an update unfinished for as long as a test needs.
 * The tests of waiting measure real time against Core's own limits.
 */
#include "graph/node/core.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fakes.hpp"
#include "graph/msgs/type_identity.hpp"
#include "graph/time/simulated_clock.hpp"

namespace graph::node {
namespace {

using test::CoreWithFakes;
using Events = std::vector<std::string>;

// Accepts any frame. The fake transport discards the handler it is given, so these tests deliver
// no frames through it.
Status no_frames(std::string_view, const msgs::TypeIdentity&) { return {}; }

TEST(ShutdownRequest, ReleasesThenUnregistersThenSetsTheSignal) {
  CoreWithFakes node;
  ASSERT_TRUE(node.core->publish_log_topic("/rosout"));
  // Starts as true so that the check below also fails if unregisterPublisher is never called and
  // the hook never writes it.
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

// Under simulated time with a silent simulator the report loop waits on the clock; the
// shutdown request must end that wait, after the signal is set.
TEST(ShutdownRequest, WakesTheSleepersOfTheNodeClockAfterSettingTheSignal) {
  CoreWithFakes node;
  auto clock = std::make_shared<time::SimulatedClock>();
  node.core->set_clock(clock);
  std::atomic<bool> signal_seen_on_waking{false};
  // The loop after this thread's start spins until the clock counts it as waiting. Without that,
  // the request could come before the wait began and the test would not show that a sleeper is
  // woken.
  std::thread sleeper([&] {
    clock->wait_for_start();
    // Read straight after waking. If the clock were woken before the signal was set, this thread
    // could read false and go back to its work as if nothing had been requested.
    signal_seen_on_waking = node.core->shutdown_requested();
  });
  while (clock->waiting() == 0) std::this_thread::yield();
  node.core->request_shutdown();
  sleeper.join();
  EXPECT_TRUE(signal_seen_on_waking);
}

TEST(ShutdownRequest, SecondRequestFindsNothingToRelease) {
  CoreWithFakes node;
  ASSERT_TRUE(node.core->publish_log_topic("/rosout"));
  node.core->request_shutdown();
  const auto after_first = node.events.taken();
  node.core->request_shutdown();
  // taken() copies the list without emptying it, so equality with the earlier copy means that the
  // second request added no release and no withdrawal.
  EXPECT_EQ(node.events.taken(), after_first);
  EXPECT_TRUE(node.core->shutdown_requested());
}

TEST(ShutdownRequest, FailedUnregisterStillSetsTheSignal) {
  CoreWithFakes node;
  ASSERT_TRUE(node.core->publish_log_topic("/rosout"));
  // A master that cannot be reached must not keep the node alive: loops that watch
  // shutdown_requested would otherwise never end.
  node.master->failures.emplace("unregisterPublisher", test::call_failure("gone"));
  node.core->request_shutdown();
  EXPECT_TRUE(node.core->shutdown_requested());
}

TEST(LogRecord, CarriesTheNodeAndCallAndThePublishedTopics) {
  CoreWithFakes node;
  ASSERT_TRUE(node.core->publish_log_topic("/rosout"));
  node.core->publish_log_record(2, "Received: hello", "src/main2.cpp", 29);
  // A level outside the usual set is passed on as it is, and the empty message must replace the
  // longer text of the call before.
  node.core->publish_log_record(37, "", "f.cpp", 7);

  ASSERT_EQ(node.transport.published.size(), 2u);
  const auto& first = node.transport.published[0];
  // Sequence number, stamp, frame id and function are not among the call's arguments; they reach
  // the publication as zero or empty.
  EXPECT_EQ(first.seq, 0u);
  EXPECT_EQ(first.stamp, time::Time{});
  EXPECT_EQ(first.frame_id, "");
  EXPECT_EQ(first.level, 2);
  EXPECT_EQ(first.name, "/listener");
  EXPECT_EQ(first.msg, "Received: hello");
  EXPECT_EQ(first.file, "src/main2.cpp");
  EXPECT_EQ(first.function, "");
  EXPECT_EQ(first.line, 29u);
  // The topics are those the node publishes at the time of the call, here the log topic alone.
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
  // Three calls leave one record: the first finds no publication to go to, and the third comes
  // after the shutdown request has released it.
  ASSERT_EQ(node.transport.published.size(), 1u);
  EXPECT_EQ(node.transport.published[0].msg, "kept");
}

TEST(LogRecord, PublishFailureIsNotTheCallersProblem) {
  CoreWithFakes node;
  ASSERT_TRUE(node.core->publish_log_topic("/rosout"));
  node.transport.publication->publish_failure = Error(ErrorKind::protocol, "too long");
  node.core->publish_log_record(2, "lost", "f", 1);
  node.transport.publication->publish_failure.reset();
  // The failed record is dropped, not kept for another try: once publishing works again, only
  // "next" arrives.
  node.core->publish_log_record(2, "next", "f", 2);
  ASSERT_EQ(node.transport.published.size(), 1u);
  EXPECT_EQ(node.transport.published[0].msg, "next");
}

TEST(LogTopic, FailedRegistrationWithdrawsThePublication) {
  CoreWithFakes node;
  node.master->failures.emplace("registerPublisher", test::call_failure("refused"));
  auto published = node.core->publish_log_topic("/rosout");
  ASSERT_FALSE(published);
  EXPECT_EQ(published.error().text(), "Client error: refused");
  // The refused registration is in the list because the fake records a call before failing it. A
  // withdrawal follows even so, since an error reply does not prove that the master recorded
  // nothing.
  EXPECT_EQ(node.events.taken(), (Events{"create publication /rosout", "registerPublisher /rosout rosgraph_msgs/Log",
                                         "release publication", "unregisterPublisher /rosout"}));
  EXPECT_TRUE(node.core->node_view().publications().empty());
}

TEST(LogTopic, TheEndpointSeesThePublicationAndItsPort) {
  CoreWithFakes node;
  ASSERT_TRUE(node.core->publish_log_topic("/rosout"));
  EXPECT_EQ(node.core->node_view().publications(),
            (std::vector<xmlrpc::endpoint::TopicType>{{"/rosout", "rosgraph_msgs/Log"}}));
  // 4242 is the fixed port of the fake publication, so this shows that the port comes from the
  // publication itself. A topic without a publication has no port, not port 0.
  EXPECT_EQ(node.core->node_view().publication_port("/rosout"), 4242);
  EXPECT_FALSE(node.core->node_view().publication_port("/chatter"));
}

TEST(Subscribe, RegistersThenAppliesTheMastersList) {
  CoreWithFakes node;
  // The addresses are not in sorted order, so the checks below also show that the master's order
  // is kept on the way to the subscription.
  node.master->publishers = {"http://b:2/", "http://a:1/"};
  auto made = node.core->subscribe("chatter", msgs::kStdStringType, 2, no_frames);
  ASSERT_TRUE(made) << made.error().render();
  // The relative name is resolved in the root namespace of the default identity. The resolved form
  // is what the transport and the master receive, and what unsubscribe needs later.
  EXPECT_EQ(made->topic, "/chatter");
  EXPECT_EQ(node.events.taken(),
            (Events{"create subscription /chatter std_msgs/String", "registerSubscriber /chatter std_msgs/String",
                    "apply /chatter http://b:2/ http://a:1/"}));
  EXPECT_EQ(made->subscription->known_publishers(), (std::vector<std::string>{"http://b:2/", "http://a:1/"}));
  EXPECT_EQ(node.core->node_view().subscriptions(),
            (std::vector<xmlrpc::endpoint::TopicType>{{"/chatter", "std_msgs/String"}}));
}

TEST(Subscribe, UnreachablePublishersLeaveTheSubscriptionStanding) {
  CoreWithFakes node;
  node.master->publishers = {"http://a:1/"};
  // The registration itself succeeded, and a publisher that refuses a connection is no reason to
  // undo it: a later publisherUpdate can still bring publishers that answer.
  node.transport.apply_failure = Error(ErrorKind::io, "Connection refused");
  auto made = node.core->subscribe("chatter", msgs::kStdStringType, 2, no_frames);
  ASSERT_TRUE(made);
  EXPECT_EQ(node.core->node_view().subscriptions().size(), 1u);
}

TEST(Subscribe, BadTopicIsTheNamingErrorAndMakesNothing) {
  CoreWithFakes node;
  for (std::string_view topic : {"", "a b", "__name:=x", "a//b"}) {
    auto made = node.core->subscribe(topic, msgs::kStdStringType, 2, no_frames);
    ASSERT_FALSE(made) << topic;
    EXPECT_EQ(made.error().kind(), ErrorKind::naming) << topic;
  }
  // The name is resolved before the transport or the master is called, so a refused topic leaves
  // nothing to withdraw.
  EXPECT_TRUE(node.events.taken().empty());
}

TEST(Subscribe, AnotherTypeOnASubscribedTopicIsATypeMismatch) {
  CoreWithFakes node;
  ASSERT_TRUE(node.core->subscribe("/clock", msgs::kClockType, 1, no_frames));
  auto made = node.core->subscribe("/clock", msgs::kStdStringType, 2, no_frames);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().kind(), ErrorKind::type_mismatch);
  EXPECT_EQ(made.error().text(),
            "Attempted to connect to rosgraph_msgs/Clock topic '/clock' with message type std_msgs/String");
  EXPECT_EQ(node.core->node_view().subscriptions().size(), 1u);
  // The type is compared before anything is created: the second call never reached the transport,
  // and the first subscription stands unharmed.
  EXPECT_EQ(node.transport.subscriptions.size(), 1u);
}

TEST(Subscribe, FailedRegistrationWithdrawsAtOnce) {
  CoreWithFakes node;
  node.master->failures.emplace("registerSubscriber", test::call_failure("no master"));
  auto made = node.core->subscribe("chatter", msgs::kStdStringType, 2, no_frames);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().text(), "Client error: no master");
  // There is no "apply" event, because a failed registration brings no publisher list. The
  // subscription made beforehand is released and withdrawn before the error is returned.
  EXPECT_EQ(node.events.taken(),
            (Events{"create subscription /chatter std_msgs/String", "registerSubscriber /chatter std_msgs/String",
                    "release subscription /chatter", "unregisterSubscriber /chatter"}));
  EXPECT_TRUE(node.core->node_view().subscriptions().empty());
}

TEST(Unsubscribe, RemovesReleasesThenUnregistersEvenWhenTheMasterFails) {
  CoreWithFakes node;
  auto made = node.core->subscribe("chatter", msgs::kStdStringType, 2, no_frames);
  ASSERT_TRUE(made);
  node.master->failures.emplace("unregisterSubscriber", test::call_failure("gone"));
  // A count that the table cannot have here, so the check fails if the hook does not run.
  std::size_t subscriptions_at_release = 99;
  // Set only after subscribing, so it runs for the withdrawal alone. By then the table must no
  // longer list the topic, or the endpoint could still report a subscription that is being taken
  // down.
  node.master->on_call = [&](const std::string&) {
    subscriptions_at_release = node.core->node_view().subscriptions().size();
  };
  node.core->unsubscribe(made->subscription, made->topic);
  EXPECT_EQ(subscriptions_at_release, 0u);
  const auto events = node.events.taken();
  // Stops the test before size() - 2, which is unsigned and would wrap to a huge index on a
  // shorter list.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2], "release subscription /chatter");
  EXPECT_EQ(events.back(), "unregisterSubscriber /chatter");
}

// What a publisherUpdate caller is told; "pending" while the list is still applied.
struct Outcome {
  // failure is empty both before the answer and after a success; called tells the two apart.
  bool called = false;
  std::optional<std::string> failure;
};
// The callback keeps a reference, so the Outcome must outlive each list that may still finish. It
// also fails the test if the same caller is answered twice.
xmlrpc::endpoint::PublishersApplied into(Outcome& outcome) {
  return [&outcome](Status applied) {
    EXPECT_FALSE(outcome.called) << "told twice";
    outcome.called = true;
    if (!applied) outcome.failure = applied.error().text();
  };
}

TEST(PublisherUpdate, GoesToTheTopicsSubscriptionAndIgnoresOthers) {
  CoreWithFakes node;
  auto made = node.core->subscribe("chatter", msgs::kStdStringType, 2, no_frames);
  ASSERT_TRUE(made);
  auto& view = node.core->node_view();
  Outcome other, chatter, refused;
  // No subscription has this topic, so there is nothing to apply and the caller is told of success
  // at once.
  view.apply_publishers("/other", {"http://x:1/"}, into(other));
  view.apply_publishers("/chatter", {"http://c:3/"}, into(chatter));
  EXPECT_TRUE(other.called && !other.failure);
  EXPECT_TRUE(chatter.called && !chatter.failure);
  EXPECT_EQ(made->subscription->known_publishers(), (std::vector<std::string>{"http://c:3/"}));
  node.transport.subscriptions[0]->apply_failure = Error(ErrorKind::io, "Connection refused");
  view.apply_publishers("/chatter", {"http://d:4/"}, into(refused));
  EXPECT_TRUE(refused.called);
  EXPECT_EQ(refused.failure, "Connection refused");
}

// A list whose negotiations are still going on holds no lock of the node: the
// endpoint's table reads, the report's snapshot and other lists are not held up, and
// the caller is told when the list is done.
TEST(PublisherUpdate, AListInProgressHoldsNothingUp) {
  CoreWithFakes node;
  auto made = node.core->subscribe("chatter", msgs::kStdStringType, 2, no_frames);
  ASSERT_TRUE(made);
  auto& subscription = *node.transport.subscriptions[0];
  // Held only from here on. The list applied inside subscribe has to finish by itself, or
  // subscribe would sit out its whole wait first.
  subscription.hold = true;
  auto& view = node.core->node_view();
  Outcome first, second;
  view.apply_publishers("/chatter", {"http://slow:1/"}, into(first));
  view.apply_publishers("/chatter", {"http://slow:2/"}, into(second));
  EXPECT_FALSE(first.called);
  EXPECT_FALSE(second.called);
  EXPECT_EQ(view.subscriptions().size(), 1u);
  EXPECT_TRUE(made->subscription->known_publishers().empty());

  // Set while both lists are held: the fake looks at apply_failure when a list finishes, so both
  // callers receive this error.
  subscription.apply_failure = Error(ErrorKind::io, "no complete reply within 10000 ms");
  subscription.finish_held();
  EXPECT_EQ(first.failure, "no complete reply within 10000 ms");
  EXPECT_EQ(second.failure, "no complete reply within 10000 ms");
}

// Two subscriptions of one topic: the caller hears once, after both, with the failure.
TEST(PublisherUpdate, EverySubscriptionOfTheTopicIsDoneBeforeTheCallerHears) {
  CoreWithFakes node;
  ASSERT_TRUE(node.core->subscribe("chatter", msgs::kStdStringType, 2, no_frames));
  ASSERT_TRUE(node.core->subscribe("chatter", msgs::kStdStringType, 2, no_frames));
  ASSERT_EQ(node.transport.subscriptions.size(), 2u);
  for (auto& s : node.transport.subscriptions) s->hold = true;
  // The failure belongs to the list that finishes first, so it has to be remembered while the
  // second one succeeds and must not be overwritten by that success.
  node.transport.subscriptions[0]->apply_failure = Error(ErrorKind::io, "Connection refused");
  Outcome outcome;
  node.core->node_view().apply_publishers("/chatter", {"http://a:1/"}, into(outcome));
  node.transport.subscriptions[0]->finish_held();
  EXPECT_FALSE(outcome.called);
  node.transport.subscriptions[1]->finish_held();
  EXPECT_TRUE(outcome.called);
  EXPECT_EQ(outcome.failure, "Connection refused");
}

// Subscribing waits for the first list, so that what it found is known (and its
// failures told) when subscribe returns, but never longer than kFirstListWait.
TEST(Subscribe, ReturnsOnceTheFirstListIsDone) {
  CoreWithFakes node;
  node.master->publishers = {"http://slow:1/"};
  // Has to be set before subscribe, because the transport copies it into the subscription when it
  // makes it.
  node.transport.lists_answer_after = std::chrono::milliseconds(100);
  const auto start = std::chrono::steady_clock::now();
  auto made = node.core->subscribe("chatter", msgs::kStdStringType, 2, no_frames);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(made);
  EXPECT_GE(took, std::chrono::milliseconds(100));
  // Less than the full wait shows that the end of the list woke subscribe, not the wait running
  // out.
  EXPECT_LT(took, Core::kFirstListWait);
  EXPECT_EQ(made->subscription->known_publishers(), (std::vector<std::string>{"http://slow:1/"}));
}

TEST(Subscribe, AFirstListThatDoesNotEndDelaysItByTheWaitOnly) {
  CoreWithFakes node;
  node.master->publishers = {"http://silent:1/"};
  node.transport.hold_lists = true;
  const auto start = std::chrono::steady_clock::now();
  auto made = node.core->subscribe("chatter", msgs::kStdStringType, 2, no_frames);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(made);
  EXPECT_GE(took, Core::kFirstListWait);
  // The two seconds are slack for a busy machine; the lower bound above is exact, since the wait
  // must run out in full.
  EXPECT_LT(took, Core::kFirstListWait + std::chrono::seconds(2));
  EXPECT_EQ(node.core->node_view().subscriptions().size(), 1u);
  // Giving up the wait does not cancel the list: it is still in progress after subscribe has
  // returned.
  EXPECT_EQ(node.transport.subscriptions[0]->held_count(), 1u);
  // The first list has no answer limit; a publisherUpdate's answer waits 1 s at most.
  Outcome update;
  node.core->node_view().apply_publishers("/chatter", {"http://b:2/"}, into(update));
  EXPECT_EQ(node.transport.subscriptions[0]->answer_limits,
            (std::vector<std::optional<std::chrono::milliseconds>>{std::nullopt, std::chrono::milliseconds(1000)}));
  // The first list finishes long after subscribe stopped waiting for it, so its callback must not
  // depend on anything that ended with that call.
  node.transport.subscriptions[0]->finish_held();
}

// At exit the withdrawals share one time limit, so a stalled master cannot hold the
// exit up; before a shutdown request they have none.
TEST(Withdrawals, ShareOneTimeLimitOnceAShutdownIsRequested) {
  CoreWithFakes node;
  ASSERT_TRUE(node.core->publish_log_topic("/rosout"));
  auto early = node.core->subscribe("early", msgs::kStdStringType, 2, no_frames);
  auto late = node.core->subscribe("chatter", msgs::kStdStringType, 2, no_frames);
  ASSERT_TRUE(early && late);
  node.core->unsubscribe(early->subscription, early->topic);
  node.core->request_shutdown();
  node.core->unsubscribe(late->subscription, late->topic);
  const auto& limits = node.master->withdrawal_limits;
  // In call order: the unsubscribe before the request, the log topic's withdrawal inside the
  // request, and the unsubscribe after it. The request does not withdraw subscriptions itself, or
  // there would be more.
  ASSERT_EQ(limits.size(), 3u);
  EXPECT_FALSE(limits[0]);
  ASSERT_TRUE(limits[1] && limits[2]);
  EXPECT_LE(*limits[1], Core::kWithdrawalTimeLimit);
  // Some of the shared time may have passed before the first withdrawal is sent, so a little less
  // than the full limit is accepted.
  EXPECT_GT(*limits[1], Core::kWithdrawalTimeLimit - std::chrono::seconds(2));
  // Both draw on the same allowance, so the later withdrawal gets no more than the earlier one
  // had; they can be equal when hardly any time lies between them.
  EXPECT_LE(*limits[2], *limits[1]);
  // However little of the shared time remains, a withdrawal still gets the floor, so the last ones
  // are not sent with a limit of zero.
  EXPECT_GE(*limits[2], Core::kWithdrawalFloor);
}

}  // namespace
}  // namespace graph::node

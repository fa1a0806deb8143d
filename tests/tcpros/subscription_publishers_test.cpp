// Applying publisher lists: the known publishers, the order of negotiations and the
// failure texts of a negotiation.

#include "graph/tcpros/subscription.hpp"
#include "tests/support/string_frames.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "graph/msgs/type_identity.hpp"
#include "graph/tcpros/subscription_message_handler.hpp"
#include "tests/support/eventually.hpp"
#include "tests/tcpros/fake_publisher.hpp"
#include "tests/tcpros/test_loop.hpp"

namespace graph::tcpros {
namespace {

using namespace std::chrono_literals;
using test::FakeRequestTopic;
using test::LoopbackServer;
using test::protocol_answer;

using test::apply;

// Holds requestTopic answers back until the test opens it (at most 20 s). Open it before
// the fakes whose answers wait on it go: they wait for their answers to end.
class Gate {
 public:
  void wait() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 20s, [&] { return open_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

class SubscriptionPublishers : public testing::Test {
 protected:
  std::shared_ptr<Subscription> make_subscription(SubscriptionLimits limits = {}) {
    return Subscription::create(loop_.io(),
                                SubscriptionSettings{"/chatter", msgs::kStdStringType, 2, "/listener", limits},
                                graph::test::string_frames([](std::string) {}));
  }

  graph::test::TestLoop loop_;
};

using graph::test::eventually;

TEST_F(SubscriptionPublishers, NegotiatesOnceWithEachNewUriStartingInByteOrder) {
  FakeRequestTopic first(protocol_answer(1, "TCPROS", "127.0.0.1", graph::test::refusing_port()));
  FakeRequestTopic second(protocol_answer(1, "TCPROS", "127.0.0.1", graph::test::refusing_port()));
  // a sorts before b byte by byte.
  const std::string a = std::min(first.uri(), second.uri());
  const std::string b = std::max(first.uri(), second.uri());

  std::mutex mutex;
  std::vector<std::string> started;
  const RequestTopicCall real = request_topic_over(loop_.io());
  auto subscription = Subscription::create(
      loop_.io(),
      SubscriptionSettings{"/chatter",
                           msgs::kStdStringType,
                           2,
                           "/listener",
                           {},
                           [&](std::string uri, const xmlrpc::Array& params, std::chrono::milliseconds limit,
                               std::function<void(Result<xmlrpc::Response>)> done) {
                             {
                               std::lock_guard lock(mutex);
                               started.push_back(uri);
                             }
                             real(std::move(uri), params, limit, std::move(done));
                           }},
      graph::test::string_frames([](std::string) {}));
  ASSERT_TRUE(apply(*subscription, {b, a, a}));
  EXPECT_EQ(started, (std::vector<std::string>{a, b}));
  EXPECT_EQ(first.calls(), 1);
  EXPECT_EQ(second.calls(), 1);
  EXPECT_EQ(subscription->known_publishers(), (std::vector<std::string>{a, b}));
  EXPECT_NE(first.last_request().find("<methodName>requestTopic</methodName><params><param><value><string>/listener"
                                      "</string></value></param><param><value><string>/chatter</string></value>"
                                      "</param><param><value><array><data><value><array><data><value><string>"
                                      "TCPROS</string></value></data></array></value></data></array></value></param>"),
            std::string::npos)
      << first.last_request();
}

TEST_F(SubscriptionPublishers, TheNegotiationsOfOneListRunSideBySide) {
  std::mutex mutex;
  std::condition_variable changed;
  int inside = 0;
  bool met = false;
  // Each answer waits until the other call has come too: one after the other, the
  // first would give up after 5 s and never meet the second.
  auto meet = [&] {
    std::unique_lock lock(mutex);
    ++inside;
    changed.notify_all();
    if (changed.wait_for(lock, 5s, [&] { return inside == 2; })) met = true;
  };
  FakeRequestTopic a(protocol_answer(1, "TCPROS", "127.0.0.1", graph::test::refusing_port()), meet);
  FakeRequestTopic b(protocol_answer(1, "TCPROS", "127.0.0.1", graph::test::refusing_port()), meet);
  auto subscription = make_subscription();
  ASSERT_TRUE(apply(*subscription, {a.uri(), b.uri()}));
  std::lock_guard lock(mutex);
  EXPECT_TRUE(met);
}

// A publisher that does not answer holds up only the results of the lists that name
// it: a later list negotiates with its new URIs at once, asks the silent one no second
// time and waits for that one negotiation's outcome; the known set never waits.
TEST_F(SubscriptionPublishers, ALaterListIsNotHeldUpByAnEarlierListsSilentPublisher) {
  std::mutex mutex;
  std::condition_variable changed;
  bool go = false;
  FakeRequestTopic held(protocol_answer(1, "TCPROS", "127.0.0.1", graph::test::refusing_port()), [&] {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, 20s, [&] { return go; });
  });
  FakeRequestTopic other(protocol_answer(1, "TCPROS", "127.0.0.1", graph::test::refusing_port()));
  auto subscription = make_subscription();

  std::vector<int> done;  // guarded by mutex
  subscription->apply_publishers({held.uri()}, [&](Status status) {
    EXPECT_TRUE(status);
    std::lock_guard lock(mutex);
    done.push_back(1);
    changed.notify_all();
  });
  ASSERT_TRUE(eventually([&] { return held.calls() == 1; }));
  subscription->apply_publishers({held.uri(), other.uri()}, [&](Status status) {
    EXPECT_TRUE(status);
    std::lock_guard lock(mutex);
    done.push_back(2);
    changed.notify_all();
  });
  ASSERT_TRUE(eventually([&] { return subscription->known_publishers() == std::vector<std::string>{other.uri()}; }));
  {
    std::unique_lock lock(mutex);
    EXPECT_TRUE(done.empty());
    EXPECT_EQ(other.calls(), 1);
    go = true;
    changed.notify_all();
    ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return done.size() == 2; }));
  }
  EXPECT_EQ(held.calls(), 1);
  EXPECT_EQ(other.calls(), 1);
  EXPECT_EQ(subscription->known_publishers().size(), 2u);
}

// With an answer limit, a list whose negotiations have not ended by then is answered
// as a success; one that ends sooner is answered with its result.
TEST_F(SubscriptionPublishers, AnAnswerLimitAnswersAListThatHasNotEndedAsASuccess) {
  Gate gate;
  FakeRequestTopic held(protocol_answer(1, "TCPROS", "127.0.0.1", graph::test::refusing_port()), [&] { gate.wait(); });
  FakeRequestTopic udp(protocol_answer(1, "UDPROS", "127.0.0.1", 1234));
  auto subscription = make_subscription();
  auto answered = [&](std::vector<std::string> uris) {
    std::promise<Status> answer;
    auto result = answer.get_future();
    const auto start = std::chrono::steady_clock::now();
    subscription->apply_publishers(
        std::move(uris), [&answer](Status status) { answer.set_value(std::move(status)); }, 300ms);
    Status status = result.get();
    return std::pair{std::move(status), std::chrono::steady_clock::now() - start};
  };
  auto [held_up, after] = answered({held.uri(), udp.uri()});
  EXPECT_TRUE(held_up);
  EXPECT_GE(after, 300ms);
  EXPECT_LT(after, 5s);
  auto [failed, soon] = answered({udp.uri()});
  ASSERT_FALSE(failed);
  EXPECT_LT(soon, 300ms);
  EXPECT_EQ(failed.error().text(),
            "Failure in communication with ROS API: Publisher responded with a non-TCPROS protocol: UDPROS");
  gate.open();
}

// The release answers every list still in progress from what has ended: a failure
// already met is told, a negotiation still running is none.
TEST_F(SubscriptionPublishers, TheReleaseAnswersAListInProgressWithTheFailuresMetSoFar) {
  Gate gate;
  FakeRequestTopic held(protocol_answer(1, "TCPROS", "127.0.0.1", graph::test::refusing_port()), [&] { gate.wait(); });
  FakeRequestTopic udp(protocol_answer(1, "UDPROS", "127.0.0.1", 1234));
  auto subscription = make_subscription();
  std::promise<Status> answer;
  auto result = answer.get_future();
  subscription->apply_publishers({held.uri(), udp.uri()},
                                 [&answer](Status status) { answer.set_value(std::move(status)); });
  ASSERT_TRUE(eventually([&] { return held.calls() == 1 && udp.calls() == 1; }));
  ASSERT_EQ(result.wait_for(200ms), std::future_status::timeout);
  subscription->release();
  ASSERT_EQ(result.wait_for(0s), std::future_status::ready);
  Status status = result.get();
  ASSERT_FALSE(status);
  EXPECT_NE(status.error().text().find("UDPROS"), std::string::npos);
  gate.open();
}

// At most kMaxNegotiations run at once; the others wait, and those that a later list
// leaves out are never asked.
TEST_F(SubscriptionPublishers, AtMostSixtyFourNegotiationsRunAtOnce) {
  Gate gate;
  std::atomic<int> asked{0};
  std::vector<std::unique_ptr<FakeRequestTopic>> held;
  std::vector<std::string> uris;
  for (std::size_t i = 0; i < kMaxNegotiations + 6; ++i) {
    held.push_back(std::make_unique<FakeRequestTopic>(
        protocol_answer(1, "TCPROS", "127.0.0.1", graph::test::refusing_port()), [&] {
          ++asked;
          gate.wait();
        }));
    uris.push_back(held.back()->uri());
  }
  auto subscription = make_subscription();
  std::promise<Status> first;
  subscription->apply_publishers(uris, [&first](Status status) { first.set_value(std::move(status)); });
  ASSERT_TRUE(eventually([&] { return asked.load() == static_cast<int>(kMaxNegotiations); }));
  // Nothing to wait on for a negotiation that must not start: a window of time in which
  // one more would have been asked.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(asked.load(), static_cast<int>(kMaxNegotiations));
  // The list leaves out all but the first URI, of those asked and of those waiting.
  std::sort(uris.begin(), uris.end());
  std::promise<Status> second;
  subscription->apply_publishers({uris.front()}, [&second](Status status) { second.set_value(std::move(status)); });
  gate.open();
  EXPECT_TRUE(first.get_future().get());
  EXPECT_TRUE(second.get_future().get());
  EXPECT_EQ(asked.load(), static_cast<int>(kMaxNegotiations));
  EXPECT_EQ(subscription->known_publishers(), std::vector<std::string>{uris.front()});
}

// A negotiation that ends after a later list left its URI out does not make it known.
TEST_F(SubscriptionPublishers, ANegotiationOutlivedByAListThatLeavesItOutIsNotKnown) {
  Gate gate;
  FakeRequestTopic held(protocol_answer(1, "TCPROS", "127.0.0.1", graph::test::refusing_port()), [&] { gate.wait(); });
  auto subscription = make_subscription();
  std::atomic<bool> first_done{false};
  subscription->apply_publishers({held.uri()}, [&](Status) { first_done = true; });
  ASSERT_TRUE(eventually([&] { return held.calls() == 1; }));
  ASSERT_TRUE(apply(*subscription, {}));
  gate.open();
  ASSERT_TRUE(eventually([&] { return first_done.load(); }));
  EXPECT_TRUE(subscription->known_publishers().empty());
}

TEST_F(SubscriptionPublishers, ARefusedConnectionStaysKnownUntilAListLeavesItOut) {
  FakeRequestTopic a(protocol_answer(1, "TCPROS", "127.0.0.1", graph::test::refusing_port()));
  FakeRequestTopic b(protocol_answer(1, "TCPROS", "127.0.0.1", graph::test::refusing_port()));
  auto subscription = make_subscription();

  ASSERT_TRUE(apply(*subscription, {a.uri(), b.uri()}));
  ASSERT_TRUE(apply(*subscription, {a.uri(), b.uri()}));
  EXPECT_EQ(a.calls(), 1);
  EXPECT_EQ(b.calls(), 1);

  ASSERT_TRUE(apply(*subscription, {b.uri()}));
  EXPECT_EQ(subscription->known_publishers(), std::vector<std::string>{b.uri()});
  // Listed again, it is negotiated anew once its refused connect has ended (until then
  // it is known again at once, as a publisher still being connected to; Windows takes
  // a second or two to give up on a refused connect).
  ASSERT_TRUE(eventually([&] {
    EXPECT_TRUE(apply(*subscription, {b.uri()}));
    EXPECT_TRUE(apply(*subscription, {a.uri(), b.uri()}));
    return a.calls() == 2;
  }));
  EXPECT_EQ(b.calls(), 1);

  ASSERT_TRUE(apply(*subscription, {}));
  EXPECT_TRUE(subscription->known_publishers().empty());
}

TEST_F(SubscriptionPublishers, AFailedNegotiationIsNotKnownAndIsTriedAgain) {
  FakeRequestTopic good(protocol_answer(1, "TCPROS", "127.0.0.1", graph::test::refusing_port()));
  FakeRequestTopic udp(protocol_answer(1, "UDPROS", "127.0.0.1", 1234));
  auto subscription = make_subscription();
  auto result = apply(*subscription, {udp.uri(), good.uri()});
  ASSERT_FALSE(result);
  EXPECT_EQ(subscription->known_publishers(), std::vector<std::string>{good.uri()});
  EXPECT_FALSE(apply(*subscription, {udp.uri(), good.uri()}));
  EXPECT_EQ(udp.calls(), 2);
  EXPECT_EQ(good.calls(), 1);
}

TEST_F(SubscriptionPublishers, TheResultIsTheLastFailure) {
  FakeRequestTopic udp(protocol_answer(1, "UDPROS", "127.0.0.1", 1234));
  auto subscription = make_subscription();
  // "http://127..." sorts before "not a uri".
  auto result = apply(*subscription, {"not a uri", udp.uri()});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "Bad URI provided: not a uri");
}

std::string fault_body() {
  using namespace xmlrpc;
  return "<?xml version=\"1.0\"?><methodResponse><fault><value><struct><member><name>faultCode</name><value><i4>3"
         "</i4></value></member><member><name>faultString</name><value><string>no</string></value></member>"
         "</struct></value></fault></methodResponse>\n";
}

TEST_F(SubscriptionPublishers, FailureTexts) {
  FakeRequestTopic fault(fault_body());
  FakeRequestTopic udp(protocol_answer(1, "UDPROS", "127.0.0.1", 1234));
  FakeRequestTopic two_fields(xmlrpc::write_response(xmlrpc::Value(xmlrpc::Array{1, "ready"})));
  const std::string dead = "http://127.0.0.1:" + std::to_string(graph::test::refusing_port()) + "/";
  struct Case {
    std::string uri;
    std::string chain_start;
  } cases[] = {
      {"not a uri", "Bad URI provided: not a uri"},
      {"127.0.0.1:5", "Bad URI provided: 127.0.0.1:5"},
      {dead,
       "Could not connect to /chatter\nCaused by:Client error: Failed to perform call to server: HTTP request to " +
           dead + " failed: "},
      {fault.uri(), "error"},
      {udp.uri(), "Failure in communication with ROS API: Publisher responded with a non-TCPROS protocol: UDPROS"},
      {two_fields.uri(),
       "Could not connect to /chatter\nCaused by:Server error: Failed to convert XML-RPC to structure."},
  };
  for (const auto& c : cases) {
    auto subscription = make_subscription();
    auto result = apply(*subscription, {c.uri});
    ASSERT_FALSE(result) << c.uri;
    EXPECT_TRUE(result.error().chain().starts_with(c.chain_start)) << result.error().chain();
    if (c.chain_start.find('\n') == std::string::npos) {
      EXPECT_EQ(result.error().chain(), c.chain_start);
    }
    EXPECT_TRUE(subscription->known_publishers().empty());
  }
}

TEST_F(SubscriptionPublishers, ASilentRequestTopicEndpointRunsOutOfTime) {
  LoopbackServer silent([](test::tcp::socket& socket) { test::wait_for_close(socket); });
  SubscriptionLimits limits;
  limits.request_topic = 300ms;
  auto subscription = make_subscription(limits);
  const std::string uri = "http://127.0.0.1:" + std::to_string(silent.port()) + "/";
  auto result = apply(*subscription, {uri});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().chain(),
            "Could not connect to /chatter\nCaused by:Client error: Failed to perform call to "
            "server: HTTP request to " +
                uri + " failed: no complete reply within 300 ms");
}

TEST_F(SubscriptionPublishers, CodeZeroWithAGoodTripleIsAcceptedAndConnects) {
  std::atomic<int> headers{0};
  LoopbackServer tcpros([&](test::tcp::socket& socket) {
    if (test::read_subscriber_header(socket)) ++headers;
    test::wait_for_close(socket);
  });
  FakeRequestTopic publisher(protocol_answer(0, "TCPROS", "127.0.0.1", tcpros.port()));
  auto subscription = make_subscription();
  ASSERT_TRUE(apply(*subscription, {publisher.uri()}));
  EXPECT_EQ(subscription->known_publishers(), std::vector<std::string>{publisher.uri()});
  EXPECT_TRUE(eventually([&] { return headers.load() == 1; }));
}

TEST_F(SubscriptionPublishers, OnlyTheLowSixteenBitsOfThePortCount) {
  std::atomic<int> headers{0};
  LoopbackServer tcpros([&](test::tcp::socket& socket) {
    if (test::read_subscriber_header(socket)) ++headers;
    test::wait_for_close(socket);
  });
  FakeRequestTopic publisher(protocol_answer(1, "TCPROS", "127.0.0.1", 65536 * 3 + tcpros.port()));
  auto subscription = make_subscription();
  ASSERT_TRUE(apply(*subscription, {publisher.uri()}));
  EXPECT_TRUE(eventually([&] { return headers.load() == 1; }));
}

// Eight connection requests are carried out at once and eight more wait; a request
// beyond those waits for room, which a publisher's header limit frees.
TEST_F(SubscriptionPublishers, BeyondEightOpeningAndEightWaitingARequestWaitsForRoom) {
  LoopbackServer silent([](test::tcp::socket& socket) { test::wait_for_close(socket); });
  std::vector<std::unique_ptr<FakeRequestTopic>> silent_xmlrpc;
  std::vector<std::string> silent_uris;
  for (std::size_t i = 0; i < kMaxOpeningConnections; ++i) {
    silent_xmlrpc.push_back(
        std::make_unique<FakeRequestTopic>(protocol_answer(1, "TCPROS", "127.0.0.1", silent.port())));
    silent_uris.push_back(silent_xmlrpc.back()->uri());
  }
  std::vector<std::unique_ptr<FakeRequestTopic>> refusing;
  std::vector<std::string> uris = silent_uris;
  for (std::size_t i = 0; i < kMaxWaitingConnections + 1; ++i) {
    refusing.push_back(
        std::make_unique<FakeRequestTopic>(protocol_answer(1, "TCPROS", "127.0.0.1", graph::test::refusing_port())));
    uris.push_back(refusing.back()->uri());
  }
  SubscriptionLimits limits;
  limits.header = 600ms;
  auto subscription = make_subscription(limits);
  // The silent publishers hold every opening slot until their header limit runs out ...
  ASSERT_TRUE(apply(*subscription, silent_uris));
  ASSERT_TRUE(eventually([&] { return silent.accepted() == static_cast<int>(kMaxOpeningConnections); }));
  // ... so of nine more requests, eight wait and the ninth waits for room.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(apply(*subscription, uris));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  EXPECT_EQ(subscription->known_publishers().size(), uris.size());
}

}  // namespace
}  // namespace graph::tcpros

// Applying publisher lists: the known publishers, the order of negotiations and the
// failure texts of a negotiation.

#include "graph/tcpros/subscription.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "graph/tcpros/message_handler.hpp"
#include "graph/tcpros/type_identity.hpp"
#include "tests/tcpros/fake_publisher.hpp"

namespace graph::tcpros {
namespace {

using namespace std::chrono_literals;
using test::FakeRequestTopic;
using test::LoopbackServer;
using test::protocol_answer;

std::unique_ptr<Subscription> make_subscription() {
  return std::make_unique<Subscription>(SubscriptionSettings{"/chatter", kStdStringType, 2, "/listener"},
                                        std::make_unique<StringHandler>([](std::string) {}));
}

bool eventually(const std::function<bool()>& condition) {
  for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

TEST(SubscriptionPublishers, NegotiatesOnceWithEachNewUriInByteOrder) {
  std::mutex mutex;
  std::vector<int> order;
  FakeRequestTopic first(protocol_answer(1, "TCPROS", "127.0.0.1", test::refusing_port()), [&] {
    std::lock_guard lock(mutex);
    order.push_back(1);
  });
  FakeRequestTopic second(protocol_answer(1, "TCPROS", "127.0.0.1", test::refusing_port()), [&] {
    std::lock_guard lock(mutex);
    order.push_back(2);
  });
  // a sorts before b byte by byte.
  const bool first_is_a = first.uri() < second.uri();
  const std::string a = first_is_a ? first.uri() : second.uri();
  const std::string b = first_is_a ? second.uri() : first.uri();

  auto subscription = make_subscription();
  ASSERT_TRUE(subscription->apply_publishers({b, a, a}));
  EXPECT_EQ(order, (std::vector<int>{first_is_a ? 1 : 2, first_is_a ? 2 : 1}));
  EXPECT_EQ(subscription->known_publishers(), (std::vector<std::string>{a, b}));
  EXPECT_NE(first.last_request().find("<methodName>requestTopic</methodName><params><param><value><string>/listener"
                                      "</string></value></param><param><value><string>/chatter</string></value>"
                                      "</param><param><value><array><data><value><array><data><value><string>"
                                      "TCPROS</string></value></data></array></value></data></array></value></param>"),
            std::string::npos)
      << first.last_request();
}

TEST(SubscriptionPublishers, ARefusedConnectionStaysKnownUntilAListLeavesItOut) {
  FakeRequestTopic a(protocol_answer(1, "TCPROS", "127.0.0.1", test::refusing_port()));
  FakeRequestTopic b(protocol_answer(1, "TCPROS", "127.0.0.1", test::refusing_port()));
  auto subscription = make_subscription();

  ASSERT_TRUE(subscription->apply_publishers({a.uri(), b.uri()}));
  ASSERT_TRUE(subscription->apply_publishers({a.uri(), b.uri()}));
  EXPECT_EQ(a.calls(), 1);
  EXPECT_EQ(b.calls(), 1);

  ASSERT_TRUE(subscription->apply_publishers({b.uri()}));
  EXPECT_EQ(subscription->known_publishers(), std::vector<std::string>{b.uri()});
  ASSERT_TRUE(subscription->apply_publishers({a.uri(), b.uri()}));
  EXPECT_EQ(a.calls(), 2);
  EXPECT_EQ(b.calls(), 1);

  ASSERT_TRUE(subscription->apply_publishers({}));
  EXPECT_TRUE(subscription->known_publishers().empty());
}

TEST(SubscriptionPublishers, AFailedNegotiationIsNotKnownAndIsTriedAgain) {
  FakeRequestTopic good(protocol_answer(1, "TCPROS", "127.0.0.1", test::refusing_port()));
  FakeRequestTopic udp(protocol_answer(1, "UDPROS", "127.0.0.1", 1234));
  auto subscription = make_subscription();
  auto result = subscription->apply_publishers({udp.uri(), good.uri()});
  ASSERT_FALSE(result);
  EXPECT_EQ(subscription->known_publishers(), std::vector<std::string>{good.uri()});
  EXPECT_FALSE(subscription->apply_publishers({udp.uri(), good.uri()}));
  EXPECT_EQ(udp.calls(), 2);
  EXPECT_EQ(good.calls(), 1);
}

TEST(SubscriptionPublishers, TheResultIsTheLastFailure) {
  FakeRequestTopic udp(protocol_answer(1, "UDPROS", "127.0.0.1", 1234));
  auto subscription = make_subscription();
  // "http://127..." sorts before "not a uri".
  auto result = subscription->apply_publishers({"not a uri", udp.uri()});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "Bad URI provided: not a uri");
}

std::string fault_body() {
  using namespace xmlrpc;
  return "<?xml version=\"1.0\"?><methodResponse><fault><value><struct><member><name>faultCode</name><value><i4>3"
         "</i4></value></member><member><name>faultString</name><value><string>no</string></value></member>"
         "</struct></value></fault></methodResponse>\n";
}

TEST(SubscriptionPublishers, FailureTexts) {
  FakeRequestTopic fault(fault_body());
  FakeRequestTopic udp(protocol_answer(1, "UDPROS", "127.0.0.1", 1234));
  FakeRequestTopic two_fields(xmlrpc::write_response(xmlrpc::Value(xmlrpc::Array{1, "ready"})));
  const std::string dead = "http://127.0.0.1:" + std::to_string(test::refusing_port()) + "/";
  struct Case {
    std::string uri;
    std::string chain_start;
  } cases[] = {
      {"not a uri", "Bad URI provided: not a uri"},
      {"127.0.0.1:5", "Bad URI provided: 127.0.0.1:5"},
      {dead, "Could not connect to /chatter\nCaused by:Client error: Failed to perform call to server: HTTP request to " +
                 dead + " failed: "},
      {fault.uri(), "error"},
      {udp.uri(), "Failure in communication with ROS API: Publisher responded with a non-TCPROS protocol: UDPROS"},
      {two_fields.uri(),
       "Could not connect to /chatter\nCaused by:Server error: Failed to convert XML-RPC to structure."},
  };
  for (const auto& c : cases) {
    auto subscription = make_subscription();
    auto result = subscription->apply_publishers({c.uri});
    ASSERT_FALSE(result) << c.uri;
    EXPECT_TRUE(result.error().chain().starts_with(c.chain_start)) << result.error().chain();
    if (c.chain_start.find('\n') == std::string::npos) {
      EXPECT_EQ(result.error().chain(), c.chain_start);
    }
    EXPECT_TRUE(subscription->known_publishers().empty());
  }
}

TEST(SubscriptionPublishers, ASilentRequestTopicEndpointRunsOutOfTime) {
  LoopbackServer silent([](test::tcp::socket& socket) { test::wait_for_close(socket); });
  SubscriberLimits limits;
  limits.request_topic = 300ms;
  Subscription subscription(SubscriptionSettings{"/chatter", kStdStringType, 2, "/listener", limits},
                            std::make_unique<StringHandler>([](std::string) {}));
  const std::string uri = "http://127.0.0.1:" + std::to_string(silent.port()) + "/";
  auto result = subscription.apply_publishers({uri});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().chain(), "Could not connect to /chatter\nCaused by:Client error: Failed to perform call to "
                                    "server: HTTP request to " + uri + " failed: no complete reply within 300 ms");
}

TEST(SubscriptionPublishers, CodeZeroWithAGoodTripleIsAcceptedAndConnects) {
  std::atomic<int> headers{0};
  LoopbackServer tcpros([&](test::tcp::socket& socket) {
    if (test::read_subscriber_header(socket)) ++headers;
    test::wait_for_close(socket);
  });
  FakeRequestTopic publisher(protocol_answer(0, "TCPROS", "127.0.0.1", tcpros.port()));
  auto subscription = make_subscription();
  ASSERT_TRUE(subscription->apply_publishers({publisher.uri()}));
  EXPECT_EQ(subscription->known_publishers(), std::vector<std::string>{publisher.uri()});
  EXPECT_TRUE(eventually([&] { return headers.load() == 1; }));
}

TEST(SubscriptionPublishers, OnlyTheLowSixteenBitsOfThePortCount) {
  std::atomic<int> headers{0};
  LoopbackServer tcpros([&](test::tcp::socket& socket) {
    if (test::read_subscriber_header(socket)) ++headers;
    test::wait_for_close(socket);
  });
  FakeRequestTopic publisher(protocol_answer(1, "TCPROS", "127.0.0.1", 65536 * 3 + tcpros.port()));
  auto subscription = make_subscription();
  ASSERT_TRUE(subscription->apply_publishers({publisher.uri()}));
  EXPECT_TRUE(eventually([&] { return headers.load() == 1; }));
}

TEST(SubscriptionPublishers, ANinthWaitingConnectionWaitsForRoom) {
  LoopbackServer silent([](test::tcp::socket& socket) { test::wait_for_close(socket); });
  FakeRequestTopic silent_xmlrpc(protocol_answer(1, "TCPROS", "127.0.0.1", silent.port()));
  std::vector<std::unique_ptr<FakeRequestTopic>> refusing;
  std::vector<std::string> uris{silent_xmlrpc.uri()};
  for (int i = 0; i < 9; ++i) {
    refusing.push_back(
        std::make_unique<FakeRequestTopic>(protocol_answer(1, "TCPROS", "127.0.0.1", test::refusing_port())));
    uris.push_back(refusing.back()->uri());
  }
  SubscriberLimits limits;
  limits.header = 600ms;
  Subscription subscription(SubscriptionSettings{"/chatter", kStdStringType, 2, "/listener", limits},
                            std::make_unique<StringHandler>([](std::string) {}));
  // The worker is held by the silent publisher until its header limit runs out ...
  ASSERT_TRUE(subscription.apply_publishers({silent_xmlrpc.uri()}));
  ASSERT_TRUE(eventually([&] { return silent.accepted() == 1; }));
  // ... so of nine more requests, eight wait and the ninth waits for room.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(subscription.apply_publishers(uris));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  EXPECT_EQ(subscription.known_publishers().size(), 10u);
}

}  // namespace
}  // namespace graph::tcpros

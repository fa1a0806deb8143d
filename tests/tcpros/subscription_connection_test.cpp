// Opening a connection to a publisher: our header, the checks of theirs, time limits.

#include "graph/tcpros/subscription_connection.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#include "graph/msgs/type_identity.hpp"
#include "graph/tcpros/time_limit.hpp"
#include "tests/support/eventually.hpp"
#include "tests/tcpros/fake_publisher.hpp"
#include "tests/tcpros/test_loop.hpp"

namespace graph::tcpros {
namespace {

using namespace std::chrono_literals;
using test::LoopbackServer;
using test::tcp;

// Every test opens with this caller id, topic and type. The md5sum and type sent to the publisher
// come from it, and so do the values expected in its answer.
const SubscriptionIdentity kUs{"/listener", "/chatter", msgs::kStdStringType};

tcp::endpoint loopback(unsigned short port) { return {boost::asio::ip::make_address("127.0.0.1"), port}; }

// Opens a connection on the loop and waits for the outcome; the connection stays
// open until `connection` goes.
struct Opening {
  // Blocks the test's thread until the open handler has run, so the handler must run on another
  // thread, the loop's. The handler has to be called exactly once: without a call `get` would wait
  // for ever, and a second `set_value` would throw.
  Opening(graph::test::TestLoop& loop, unsigned short port, SubscriptionLimits limits = {})
      : connection(
            std::make_shared<SubscriptionConnection>(loop.io(), kUs, limits, std::make_shared<FrameHandOff>(2))) {
    std::promise<Result<Header>> opened;
    auto result = opened.get_future();
    connection->open(loopback(port), [&opened](Result<Header> header) { opened.set_value(std::move(header)); });
    header = result.get();
  }
  // The publisher's sessions wait for this close before they return. Tests therefore declare the
  // server before the Opening: locals go in reverse order, so the connection is closed before the
  // server joins its session.
  ~Opening() { connection->close(); }

  std::shared_ptr<SubscriptionConnection> connection;
  // Holds a failure until the constructor's body replaces it with the real outcome.
  Result<Header> header = fail(ErrorKind::io, "none");
};

// A publisher that reads our header and answers with `fields`, then waits for us to
// close (and counts that in `closed`).
std::function<void(tcp::socket&)> answering(std::vector<std::pair<std::string, std::string>> fields,
                                            std::atomic<int>& closed) {
  // `fields` is copied because the session runs after this function has returned. `closed` is only
  // referred to, so it must be declared before the server that uses it.
  return [fields, &closed](tcp::socket& socket) {
    if (!test::read_subscriber_header(socket)) return;
    std::vector<HeaderField> out;
    for (const auto& [k, v] : fields) out.push_back({k, v});
    test::send(socket, write_header(out));
    test::wait_for_close(socket);
    ++closed;
  };
}

using graph::test::eventually;

TEST(SubscriptionConnection, WritesExactlyTheFiveFields) {
  // Written on the server's session thread and read by the test without a lock, which is why the
  // inner scope has to end before the checks below.
  Result<Header> seen = fail(ErrorKind::io, "none");
  {
    LoopbackServer publisher([&](tcp::socket& socket) {
      seen = test::read_subscriber_header(socket);
      test::send(socket, write_header({{"md5sum", msgs::kStdStringType.md5sum}, {"type", "std_msgs/String"}}));
      test::wait_for_close(socket);
    });
    graph::test::TestLoop loop;
    Opening opening(loop, publisher.port());
    ASSERT_TRUE(opening.header);
  }  // the server joins its session here
  ASSERT_TRUE(seen) << seen.error().text();
  EXPECT_EQ(*seen, (Header{{"message_definition", "string data\n"},
                           {"callerid", "/listener"},
                           {"topic", "/chatter"},
                           {"md5sum", "992ce8a1687cec8c8bd883ec73ca41d1"},
                           {"type", "std_msgs/String"}}));
}

TEST(SubscriptionConnection, ChecksThePublishersHeader) {
  const std::string md5(msgs::kStdStringType.md5sum);
  // Two cases are less obvious. A `topic` of "/other" is accepted although we asked for
  // "/chatter", as only md5sum and type are compared. A publisher's `error` field is not passed
  // on: the failure names the missing md5sum instead.
  struct Case {
    std::vector<std::pair<std::string, std::string>> fields;
    std::string failure;  // empty: accepted
  } cases[] = {
      {{{"md5sum", md5}, {"type", "std_msgs/String"}}, ""},
      {{{"callerid", "/talker"}, {"md5sum", md5}, {"type", "std_msgs/String"}, {"topic", "/other"}, {"latching", "1"}},
       ""},
      {{{"md5sum", "*"}, {"type", "std_msgs/String"}},
       "Data field 'md5sum' within header mismatched. Expected: '992ce8a1687cec8c8bd883ec73ca41d1' Actual: '*'"},
      {{{"error", "client wants topic /chatter to have datatype/md5sum [x], but our version has [y]"}},
       "Data field 'md5sum' within header missing"},
      {{{"md5sum", md5}, {"type", "*"}},
       "Data field 'type' within header mismatched. Expected: 'std_msgs/String' Actual: '*'"},
      {{{"md5sum", md5}}, "Data field 'type' within header missing"},
      // md5sum is checked before type.
      {{{"md5sum", "x"}, {"type", "y"}},
       "Data field 'md5sum' within header mismatched. Expected: '992ce8a1687cec8c8bd883ec73ca41d1' Actual: 'x'"},
  };
  graph::test::TestLoop loop;
  for (const auto& c : cases) {
    std::atomic<int> closed{0};
    LoopbackServer publisher(answering(c.fields, closed));
    Opening opening(loop, publisher.port());
    auto& header = opening.header;
    if (c.failure.empty()) {
      ASSERT_TRUE(header) << header.error().text();
      // Fields that are not checked are kept too: the second case sends five and must give five.
      EXPECT_EQ(header->size(), c.fields.size());
    } else {
      ASSERT_FALSE(header);
      EXPECT_EQ(header.error().text(), c.failure);
      // Closed by the failure itself, while the connection object still exists.
      EXPECT_TRUE(eventually([&] { return closed.load() == 1; }));
    }
  }
}

TEST(SubscriptionConnection, ARefusedConnectGivesTheSystemsText) {
  graph::test::TestLoop loop;
  Opening opening(loop, graph::test::refusing_port());
  auto& header = opening.header;
  ASSERT_FALSE(header);
  // The wording depends on the system, so the test asks only that there is some.
  EXPECT_FALSE(header.error().text().empty());
  EXPECT_EQ(header.error().kind(), ErrorKind::io);
}

TEST(SubscriptionConnection, APublisherThatNeverAnswersRunsOutOfTime) {
  LoopbackServer silent([](tcp::socket& socket) { test::wait_for_close(socket); });
  SubscriptionLimits limits;
  limits.header = 300ms;
  graph::test::TestLoop loop;
  // Taken before the connection is opened, so the time measured covers the whole wait and cannot
  // come out shorter than the limit.
  const auto start = std::chrono::steady_clock::now();
  Opening opening(loop, silent.port(), limits);
  auto& header = opening.header;
  ASSERT_FALSE(header);
  EXPECT_EQ(header.error().text(), kReadTimedOut);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
}

TEST(SubscriptionConnection, APublisherEndingDuringTheHeaderFailsToFillTheBuffer) {
  LoopbackServer publisher([](tcp::socket& socket) {
    (void)test::read_subscriber_header(socket);
    // Three of the four bytes of the length prefix, after which the session ends. The explicit
    // count is needed because a plain literal would stop at the first zero byte.
    test::send(socket, std::string("\x20\x00\x00", 3));
  });
  graph::test::TestLoop loop;
  Opening opening(loop, publisher.port());
  ASSERT_FALSE(opening.header);
  EXPECT_EQ(opening.header.error().text(), "failed to fill whole buffer");
}

TEST(SubscriptionConnection, AHeaderAboveTheCapIsRefusedWithoutWaitingForItsBytes) {
  LoopbackServer publisher([](tcp::socket& socket) {
    (void)test::read_subscriber_header(socket);
    // The length is little-endian: 0x01 + 0x10 * 65536 = 1048577. The session then keeps the
    // connection open, so a reader that waited for the body would report a time-out instead of
    // this text.
    test::send(socket, std::string("\x01\x00\x10\x00", 4));  // 1 MiB + 1, never sent
    test::wait_for_close(socket);
  });
  graph::test::TestLoop loop;
  Opening opening(loop, publisher.port());
  ASSERT_FALSE(opening.header);
  EXPECT_EQ(opening.header.error().text(), "connection header of 1048577 bytes exceeds the limit of 1048576 bytes");
}

TEST(SubscriptionConnection, ACloseDuringTheHandshakeEndsItAtOnce) {
  LoopbackServer silent([](tcp::socket& socket) { test::wait_for_close(socket); });
  graph::test::TestLoop loop;
  // Built by hand because Opening's constructor returns only once the outcome is known, too late
  // to close during the handshake.
  auto connection =
      std::make_shared<SubscriptionConnection>(loop.io(), kUs, SubscriptionLimits{}, std::make_shared<FrameHandOff>(2));
  std::promise<Result<Header>> opened;
  auto result = opened.get_future();
  connection->open(loopback(silent.port()), [&opened](Result<Header> header) { opened.set_value(std::move(header)); });
  // Without this wait the close could come before the connection is made, and the handshake would
  // not be what it interrupts.
  ASSERT_TRUE(eventually([&] { return silent.accepted() == 1; }));
  connection->close();
  // Well before the 10 s header limit.
  ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
  // A close still calls the handler, with a failure.
  EXPECT_FALSE(result.get());
}

}  // namespace
}  // namespace graph::tcpros

// Opening a connection to a publisher: our header, the checks of theirs, time limits.

#include "graph/tcpros/subscriber_connection.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "graph/tcpros/socket_reader.hpp"
#include "graph/tcpros/type_identity.hpp"
#include "tests/tcpros/fake_publisher.hpp"

namespace graph::tcpros {
namespace {

using namespace std::chrono_literals;
using test::LoopbackServer;
using test::tcp;

// The identity sent in each connection header; its type also supplies the md5sum and type that the
// publisher's answer must match.
const SubscriberIdentity kUs{"/listener", "/chatter", kStdStringType};

tcp::endpoint loopback(unsigned short port) { return {boost::asio::ip::make_address("127.0.0.1"), port}; }

// A publisher that reads our header and answers with `fields`, then waits for us to close.
std::function<void(tcp::socket&)> answering(std::vector<std::pair<std::string, std::string>> fields) {
  // `fields` is captured by copy because the session runs after this function has returned and its
  // parameter is gone.
  return [fields](tcp::socket& socket) {
    if (!test::read_subscriber_header(socket)) return;
    std::vector<HeaderField> out;
    for (const auto& [k, v] : fields) out.push_back({k, v});
    test::send(socket, write_header(out));
    test::wait_for_close(socket);
  };
}

TEST(SubscriberConnection, WritesExactlyTheFiveFields) {
  // Starts out as a failure, so a session that never ran shows up as "none" in the assertion
  // below.
  Result<Header> seen = fail(ErrorKind::io, "none");
  {
    // The session writes `seen` on the server's side by reference, so the test may read it only
    // after the inner scope has ended and the session is joined.
    LoopbackServer publisher([&](tcp::socket& socket) {
      seen = test::read_subscriber_header(socket);
      test::send(socket, write_header({{"md5sum", kStdStringType.md5sum}, {"type", "std_msgs/String"}}));
      test::wait_for_close(socket);
    });
    Link link;
    ASSERT_TRUE(open_connection(link, loopback(publisher.port()), kUs, {}));
    // The session sits in wait_for_close; closing our end releases it, so that the join at the end
    // of the scope can finish.
    link.socket().close();
  }  // the server joins its session here
  ASSERT_TRUE(seen) << seen.error().text();
  // Comparing the whole header catches an additional field as well as a missing or altered one.
  EXPECT_EQ(*seen, (Header{{"message_definition", "string data\n"},
                           {"callerid", "/listener"},
                           {"topic", "/chatter"},
                           {"md5sum", "992ce8a1687cec8c8bd883ec73ca41d1"},
                           {"type", "std_msgs/String"}}));
}

// Only md5sum and type decide. Extra fields and a different topic are accepted, "*" is no wildcard
// in the publisher's answer, and an "error" field gets no treatment of its own: it is reported as
// a missing md5sum.
TEST(SubscriberConnection, ChecksThePublishersHeader) {
  const std::string md5(kStdStringType.md5sum);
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
  for (const auto& c : cases) {
    LoopbackServer publisher(answering(c.fields));
    // Declared after the publisher and so destroyed before it, which matters for accepted cases,
    // where the loop never closes the socket itself and the session waits for that close.
    Link link;
    auto header = open_connection(link, loopback(publisher.port()), kUs, {});
    if (c.failure.empty()) {
      ASSERT_TRUE(header) << header.error().text();
      // An accepted header comes back with all the fields sent, including those that were not
      // checked.
      EXPECT_EQ(header->size(), c.fields.size());
    } else {
      ASSERT_FALSE(header);
      EXPECT_EQ(header.error().text(), c.failure);
      // A refused header also closes the connection, so the caller is not left with an open socket
      // to a mismatched publisher.
      EXPECT_FALSE(link.socket().is_open());
    }
  }
}

TEST(SubscriberConnection, ARefusedConnectGivesTheSystemsText) {
  Link link;
  auto header = open_connection(link, loopback(test::refusing_port()), kUs, {});
  ASSERT_FALSE(header);
  // The wording comes from the operating system and differs between platforms, so only its
  // presence and the error kind are checked.
  EXPECT_FALSE(header.error().text().empty());
  EXPECT_EQ(header.error().kind(), ErrorKind::io);
}

TEST(SubscriberConnection, APublisherThatNeverAnswersRunsOutOfTime) {
  LoopbackServer silent([](tcp::socket& socket) { test::wait_for_close(socket); });
  SubscriberLimits limits;
  // Shortens the header limit to keep the test quick. The publisher accepts the connection but
  // writes nothing, so the connect succeeds and this limit is what ends the wait.
  limits.header = 300ms;
  Link link;
  // Taken before connecting, so the measured time covers the whole wait and cannot be less than
  // the 300 ms limit.
  const auto start = std::chrono::steady_clock::now();
  auto header = open_connection(link, loopback(silent.port()), kUs, limits);
  ASSERT_FALSE(header);
  EXPECT_EQ(header.error().text(), kReadTimedOut);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
}

TEST(SubscriberConnection, APublisherEndingDuringTheHeaderFailsToFillTheBuffer) {
  // Our header is read first because closing a TCP socket with unread input can reset the
  // connection, and the client would then see a different error than an ended stream.
  LoopbackServer publisher([](tcp::socket& socket) {
    (void)test::read_subscriber_header(socket);
    // Three of the four length bytes. The explicit size is needed: a plain literal would stop at
    // its first zero byte and send only one.
    test::send(socket, std::string("\x20\x00\x00", 3));
  });
  Link link;
  auto header = open_connection(link, loopback(publisher.port()), kUs, {});
  ASSERT_FALSE(header);
  EXPECT_EQ(header.error().text(), "failed to fill whole buffer");
}

}  // namespace
}  // namespace graph::tcpros

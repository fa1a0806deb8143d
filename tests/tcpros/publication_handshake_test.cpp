/*
 * Tests the publisher's half of the TCPROS connection handshake, first as plain functions and then
 * over real sockets. The plain tests check how a subscriber's parsed header is judged and what
 * header block the publication answers with. The socket tests pair a PublisherSide, which accepts
 * one connection and drives its handshake on its own io_context, with a test::Client playing the
 * subscriber. The client must exist before handshake_within is called, because that call accepts
 * it, and the answer is read only after the call returns.
 */
#include "graph/tcpros/publication_handshake.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "graph/tcpros/publication_connection.hpp"
#include "publication_client.hpp"
#include "tests/support/loopback.hpp"

namespace graph::tcpros {
namespace {

// Written out instead of taken from kRosoutLogType, so that a change to that constant's md5sum
// makes these tests fail.
constexpr std::string_view kMd5 = "acffd30cd6b6de30f120938c17c593fb";

// Only one error is reported per header: with md5sum "abc" and type "std_msgs/String" both wrong,
// the text names md5sum alone. A "*" matches anything for md5sum and type, but for topic it is
// compared literally.
TEST(CheckSubscriberHeader, FirstFailingTestWins) {
  struct Case {
    const char* what;
    Header header;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {"any md5sum and type", {{"md5sum", "*"}, {"type", "*"}, {"topic", "/rosout"}, {"callerid", "/rostopic"}}, ""},
      {"our md5sum and type",
       {{"md5sum", std::string(kMd5)}, {"type", "rosgraph_msgs/Log"}, {"topic", "/rosout"}, {"callerid", "/x"}},
       ""},
      {"empty callerid, other fields ignored",
       {{"md5sum", "*"}, {"type", "*"}, {"topic", "/rosout"}, {"callerid", ""}, {"message_definition", "junk"}},
       ""},
      {"wrong md5sum and wrong type: only md5sum",
       {{"md5sum", "abc"}, {"type", "std_msgs/String"}, {"topic", "/rosout"}, {"callerid", "/x"}},
       "Data field 'md5sum' within header mismatched. Expected: 'acffd30cd6b6de30f120938c17c593fb' Actual: 'abc'"},
      {"no md5sum and no type: only md5sum",
       {{"topic", "/rosout"}, {"callerid", "/x"}},
       "Data field 'md5sum' within header missing"},
      {"wrong type",
       {{"md5sum", "*"}, {"type", "std_msgs/String"}, {"topic", "/rosout"}, {"callerid", "/x"}},
       "Data field 'type' within header mismatched. Expected: 'rosgraph_msgs/Log' Actual: 'std_msgs/String'"},
      {"no type",
       {{"md5sum", "*"}, {"topic", "/rosout"}, {"callerid", "/x"}},
       "Data field 'type' within header missing"},
      {"another topic",
       {{"md5sum", "*"}, {"type", "*"}, {"topic", "/rosout2"}, {"callerid", "/x"}},
       "Data field 'topic' within header mismatched. Expected: '/rosout' Actual: '/rosout2'"},
      {"a topic of * does not match",
       {{"md5sum", "*"}, {"type", "*"}, {"topic", "*"}, {"callerid", "/x"}},
       "Data field 'topic' within header mismatched. Expected: '/rosout' Actual: '*'"},
      {"no topic", {{"md5sum", "*"}, {"type", "*"}, {"callerid", "/x"}}, "Data field 'topic' within header missing"},
      {"no callerid",
       {{"md5sum", "*"}, {"type", "*"}, {"topic", "/rosout"}},
       "Data field 'callerid' within header missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto callerid = check_subscriber_header(c.header, msgs::kRosoutLogType, "/rosout");
    if (c.error.empty()) {
      ASSERT_TRUE(callerid) << callerid.error().text();
      // Success is judged by the result and not by its text, since an empty callerid is accepted
      // too. Rows with an empty error must carry a callerid, or at() throws.
      EXPECT_EQ(*callerid, c.header.at("callerid"));
    } else {
      ASSERT_FALSE(callerid);
      EXPECT_EQ(callerid.error().text(), c.error);
    }
  }
}

TEST(PublisherHeader, HoldsExactlyTheFiveFields) {
  const std::string block = publication_header(msgs::kRosoutLogType, "/rosout", "/listener");
  // The parser takes the fields without the block's leading 4-byte length, so that is cut off
  // first.
  auto header = parse_header_fields(std::string_view(block).substr(4));
  ASSERT_TRUE(header);
  // The whole map is compared, so an extra field fails as surely as a missing one.
  EXPECT_EQ(*header, (Header{{"md5sum", std::string(kMd5)},
                             {"type", "rosgraph_msgs/Log"},
                             {"topic", "/rosout"},
                             {"callerid", "/listener"},
                             {"message_definition", std::string(msgs::kRosoutLogType.definition)}}));
  // The comparison above takes its expected definition from the same constant as the block; the
  // fixed length catches a change to the constant itself.
  EXPECT_EQ(header->at("message_definition").size(), 1111u);
  // The length prefix counts the bytes after it, not itself.
  EXPECT_EQ(msgs::load_u32(block), block.size() - 4);
}

// The publication's side of one connection: a PublicationConnection accepted here, while a
// test::Client plays the subscriber. The handshake runs on this fixture's own loop.
struct PublisherSide {
  std::uint16_t port() { return listener.port(); }
  // Runs one handshake to its end on the calling thread and returns its outcome. Use it once per
  // object: io_context::run leaves the context stopped when it runs out of work, and nothing here
  // restarts it.
  Status handshake_within(std::chrono::milliseconds limit, bool nodelay_on_request = false) {
    listener.accept(connection->socket());
    std::optional<Status> result;
    connection->handshake({&msgs::kRosoutLogType, "/rosout", ours, false, nodelay_on_request}, limit,
                          [&](Status done) { result = std::move(done); });
    io.run();
    // run() also returns when no work is left, so a handshake that dropped its callback shows up
    // as an error here instead of as a read of an empty optional.
    if (!result) return fail(ErrorKind::io, "the handshake never ended");
    return std::move(*result);
  }

  const std::string ours = publication_header(msgs::kRosoutLogType, "/rosout", "/listener");
  // Declared before the connection so that it is destroyed after it: the connection's socket needs
  // its io_context alive.
  boost::asio::io_context io;
  graph::test::LoopbackListener listener;
  std::shared_ptr<PublicationConnection> connection = std::make_shared<PublicationConnection>(io.get_executor());
};

TEST(HandshakeOverTcp, AcceptsAndAnswers) {
  PublisherSide side;
  test::Client client(side.port());
  client.send(test::good_header("/rostopic_1"));
  ASSERT_TRUE(side.handshake_within(std::chrono::seconds(20)));
  EXPECT_EQ(side.connection->caller_id(), "/rostopic_1");
  // Ready for the sender, which never waits on a loop thread.
  EXPECT_TRUE(side.connection->socket().non_blocking());
  auto answer = client.read_header();
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ(answer->at("callerid"), "/listener");
  EXPECT_EQ(answer->size(), 5u);
}

// A subscriber that asks for tcp_nodelay "1" gets it where the publication grants it
// (an application's topic), and nobody else does.
TEST(HandshakeOverTcp, SetsNoDelayWhenTheSubscriberAsks) {
  struct Case {
    const char* asked;  // nullptr: no such field
    bool granted;       // the publication's terms
    bool expected;
  };
  for (const Case& c :
       {Case{"1", true, true}, Case{"0", true, false}, Case{nullptr, true, false}, Case{"1", false, false}}) {
    SCOPED_TRACE(std::string(c.asked ? c.asked : "none") + (c.granted ? ", granted" : ", the log topic"));
    PublisherSide side;
    test::Client client(side.port());
    if (c.asked)
      client.send(write_header(
          {{"md5sum", "*"}, {"type", "*"}, {"topic", "/rosout"}, {"callerid", "/c"}, {"tcp_nodelay", c.asked}}));
    else client.send(write_header({{"md5sum", "*"}, {"type", "*"}, {"topic", "/rosout"}, {"callerid", "/c"}}));
    ASSERT_TRUE(side.handshake_within(std::chrono::seconds(20), c.granted));
    // Read back from the socket itself, so the test sees the option in force and not merely what
    // was requested.
    boost::asio::ip::tcp::no_delay option;
    side.connection->socket().get_option(option);
    EXPECT_EQ(option.value(), c.expected);
  }
}

// The header is read in steps as its bytes arrive: a header of one step, of several,
// and one at the cap arrive whole, the field after the padding included.
TEST(HandshakeOverTcp, TakesLongHeadersWhole) {
  // Sizes count the header without its 4-byte prefix: just below, at and just above 4096, then
  // 12289, then the cap itself, which is still allowed.
  for (std::size_t size :
       {std::size_t{4095}, std::size_t{4096}, std::size_t{4097}, std::size_t{3 * 4096 + 1}, std::size_t{kHeaderCap}}) {
    SCOPED_TRACE(size);
    const std::string callerid = "/long_" + std::to_string(size);
    auto header = [&](std::size_t pad) {
      return write_header({{"md5sum", "*"},
                           {"type", "*"},
                           {"topic", "/rosout"},
                           {"pad", std::string(pad, 'x')},
                           {"callerid", callerid}});
    };
    // header(0) measures everything but the padding. For size 4095 the other bytes come to 70,
    // each field's 4-byte length included, so the padding is 4025 and the block 4099 bytes with
    // its prefix.
    const std::string block = header(size - (header(0).size() - 4));
    ASSERT_EQ(block.size(), 4 + size);
    PublisherSide side;
    test::Client client(side.port());
    // From a thread of its own: the loopback buffers need not take a megabyte at once.
    std::thread sender([&] { client.send(block); });
    const Status done = side.handshake_within(std::chrono::seconds(20));
    // Joined before any assertion can return from the test: destroying a thread that is still
    // joinable ends the process.
    sender.join();
    ASSERT_TRUE(done) << done.error().text();
    EXPECT_EQ(side.connection->caller_id(), callerid);
    auto answer = client.read_header();
    ASSERT_TRUE(answer) << answer.error().text();
  }
}

TEST(HandshakeOverTcp, Failures) {
  // Sent below as a 10-byte header: the field's own 4-byte length, then these 6 characters.
  const std::string no_equals = "md5sum";
  struct Case {
    const char* what;
    std::string bytes;  // sent by the client
    bool hang_up;       // and then it closes, or stays silent
    std::string error;
  };
  // The same 40 bytes give two errors: a closed connection ends the read at once, while an open,
  // silent one runs into the time limit. The topic row also lacks a callerid, yet only the topic
  // is reported. The last row sends nothing but a length and stays open, so it must be refused on
  // the announced size, without waiting for a body.
  const Case cases[] = {
      {"a field without =", test::u32(4 + no_equals.size()) + test::str(no_equals), false,
       "Map rows need to have a format of key=value"},
      {"a header that fails its checks", write_header({{"md5sum", "*"}, {"type", "*"}, {"topic", "/rosout2"}}), false,
       "Data field 'topic' within header mismatched. Expected: '/rosout' Actual: '/rosout2'"},
      {"closed in the middle of the header", test::good_header().substr(0, 40), true, "failed to fill whole buffer"},
      {"closed before any byte", "", true, "failed to fill whole buffer"},
      {"connects and never sends", "", false, std::string(kReadTimedOut)},
      {"stops in the middle of the header", test::good_header().substr(0, 40), false, std::string(kReadTimedOut)},
      {"announces a header above the cap", test::u32(kHeaderCap + 1), false,
       "connection header of 1048577 bytes exceeds the limit of 1048576 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PublisherSide side;
    test::Client client(side.port());
    client.send(c.bytes);
    if (c.hang_up) client.close();
    // Kept short because the silent rows wait out the whole limit. It also separates the errors: a
    // row that should fail at once but waited for more bytes would report kReadTimedOut instead of
    // its own text.
    auto done = side.handshake_within(std::chrono::milliseconds(300));
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().text(), c.error);
  }
}

}  // namespace
}  // namespace graph::tcpros

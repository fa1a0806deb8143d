// A publication of any type, as the application's advertise makes it: the handshake
// against its own type identity, the refusal answered with an error header, latching,
// and each subscriber's own queue.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "graph/msgs/string.hpp"
#include "graph/msgs/type_identity.hpp"
#include "graph/node/io_loop.hpp"
#include "graph/tcpros/publication.hpp"
#include "publication_client.hpp"
#include "tests/support/eventually.hpp"

namespace graph::tcpros {
namespace {

using namespace std::chrono_literals;
using test::Client;

std::shared_ptr<const msgs::TypeIdentity> string_type() {
  return {std::shared_ptr<const void>(), &msgs::kStdStringType};
}

std::string chatter_header(std::string_view md5sum, std::string_view type, std::string_view topic = "/chatter") {
  return write_header({{"callerid", "/echo"}, {"md5sum", md5sum}, {"type", type}, {"topic", topic}});
}

Status publish_text(Publication& publication, const std::string& text) {
  return publication.publish_frame(
      [&](std::string& out) { return msgs::MessageTraits<msgs::String>::encode(out, msgs::String{text}); });
}

Result<std::string> read_text(Client& client) {
  auto payload = client.read_payload();
  if (!payload) return forward_error(payload);
  auto message = msgs::MessageTraits<msgs::String>::decode(*payload);
  if (!message) return forward_error(message);
  return message->data;
}

class TypedPublication : public testing::Test {
 protected:
  void start(bool latch, std::size_t queue_size = 10, std::chrono::milliseconds write_limit = kWriteTimeLimit) {
    PublicationSettings settings{.bind_address = "127.0.0.1",
                                 .topic = "/chatter",
                                 .caller_id = "/talker",
                                 .write_time_limit = write_limit,
                                 .type = string_type(),
                                 .queue_size = queue_size,
                                 .latch = latch,
                                 .answer_refusals = true};
    auto created = Publication::create(loop.context(), settings, nullptr);
    ASSERT_TRUE(created) << created.error().chain();
    publication = std::move(*created);
  }
  // Publishes probes until each client, whose handshake is done, can read; then
  // publishes a marker and reads each up to it, so nothing is left over.
  void wait_until_served(const std::vector<Client*>& clients) {
    for (Client* client : clients) {
      for (int i = 0;; ++i) {
        ASSERT_LT(i, 200) << "a subscriber never got a message";
        if (client->readable_within(100ms)) break;
        ASSERT_TRUE(publish_text(*publication, "probe"));
      }
    }
    ASSERT_TRUE(publish_text(*publication, "synced"));
    for (Client* client : clients) {
      for (;;) {
        auto got = read_text(*client);
        ASSERT_TRUE(got) << got.error().text();
        if (*got == "synced") break;
      }
    }
  }
  void wait_until_served(Client& client) { wait_until_served(std::vector<Client*>{&client}); }

  node::IoLoop loop;
  std::shared_ptr<Publication> publication;
};

TEST_F(TypedPublication, AnswersWithItsOwnTypeAndLatchingWhenLatched) {
  for (bool latch : {false, true}) {
    SCOPED_TRACE(latch);
    start(latch);
    for (auto [md5, type] : {std::pair<std::string_view, std::string_view>{"*", "*"},
                             {msgs::kStdStringType.md5sum, "*"},
                             {msgs::kStdStringType.md5sum, msgs::kStdStringType.name}}) {
      Client client(publication->port());
      client.send(chatter_header(md5, type));
      auto header = client.read_header();
      ASSERT_TRUE(header) << header.error().text();
      Header expected{{"md5sum", std::string(msgs::kStdStringType.md5sum)},
                      {"type", "std_msgs/String"},
                      {"topic", "/chatter"},
                      {"callerid", "/talker"},
                      {"message_definition", "string data\n"}};
      if (latch) expected["latching"] = "1";
      EXPECT_EQ(*header, expected);
    }
  }
}

// As ROS publishers do, a refused subscriber hears why in a header of one `error`
// field, and the connection is closed; the next good subscriber is served.
TEST_F(TypedPublication, RefusesAWrongTypeWithAnErrorHeader) {
  start(false);
  struct Case {
    std::string header;
    std::string error;
  };
  const Case cases[] = {
      {chatter_header("0123456789abcdef0123456789abcdef", "std_msgs/String"),
       "Data field 'md5sum' within header mismatched. Expected: '992ce8a1687cec8c8bd883ec73ca41d1' Actual: "
       "'0123456789abcdef0123456789abcdef'"},
      {chatter_header("*", "std_msgs/Int32"),
       "Data field 'type' within header mismatched. Expected: 'std_msgs/String' Actual: 'std_msgs/Int32'"},
      {chatter_header("*", "*", "/other"),
       "Data field 'topic' within header mismatched. Expected: '/chatter' Actual: '/other'"},
      {write_header({{"md5sum", "*"}, {"type", "*"}, {"topic", "/chatter"}}),
       "Data field 'callerid' within header missing"},
  };
  for (const auto& c : cases) {
    Client client(publication->port());
    client.send(c.header);
    auto header = client.read_header();
    ASSERT_TRUE(header) << header.error().text();
    EXPECT_EQ(*header, (Header{{"error", c.error}}));
    EXPECT_NE(client.read_until_closed(), kReadTimedOut);
  }
  Client good(publication->port());
  good.send(chatter_header("*", "*"));
  ASSERT_TRUE(good.read_header());
  wait_until_served(good);
}

// A subscriber that comes after the last publish gets that message first, then what
// follows; an unlatched publication keeps nothing for it.
TEST_F(TypedPublication, ALatchedPublicationSendsItsLastMessageToEachNewSubscriber) {
  for (bool latch : {true, false}) {
    SCOPED_TRACE(latch);
    start(latch);
    ASSERT_TRUE(publish_text(*publication, "old"));
    ASSERT_TRUE(publish_text(*publication, "last"));
    for (int round = 0; round < 2; ++round) {
      Client client(publication->port());
      client.send(chatter_header("*", "*"));
      ASSERT_TRUE(client.read_header());
      if (latch) {
        auto got = read_text(client);
        ASSERT_TRUE(got) << got.error().text();
        EXPECT_EQ(*got, "last");
      } else {
        EXPECT_FALSE(client.readable_within(300ms));
      }
      ASSERT_TRUE(publish_text(*publication, "after"));
      auto next = read_text(client);
      ASSERT_TRUE(next) << next.error().text();
      EXPECT_EQ(*next, "after");
      ASSERT_TRUE(publish_text(*publication, "last"));
    }
  }
}

// Each subscriber has its own queue: one that reads nothing holds up neither publish
// nor the others, which get every message in order, and it is dropped once its write
// time is up.
TEST_F(TypedPublication, AStalledSubscriberDelaysNeitherPublishNorTheOthers) {
  start(false, 5, 2000ms);
  std::vector<std::unique_ptr<Client>> readers;
  for (int i = 0; i < 5; ++i) {
    readers.push_back(std::make_unique<Client>(publication->port()));
    readers.back()->send(chatter_header("*", "*"));
    ASSERT_TRUE(readers.back()->read_header());
  }
  Client stalled(publication->port(), 4096);
  stalled.send(chatter_header("*", "*"));
  ASSERT_TRUE(stalled.read_header());
  std::vector<Client*> served{&stalled};
  for (auto& reader : readers) served.push_back(reader.get());
  wait_until_served(served);
  ASSERT_TRUE(graph::test::eventually([&] { return publication->subscriber_count() == 6; }));

  // Each reader takes a message before the next is published, so none of them falls
  // behind its queue; the stalled one is far behind after the first big message.
  const std::string big(256 * 1024, 'x');
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(publish_text(*publication, big + std::to_string(i)));
    for (auto& reader : readers) {
      auto got = read_text(*reader);
      ASSERT_TRUE(got) << got.error().text();
      ASSERT_TRUE(*got == big + std::to_string(i)) << "message " << i << " came as one of " << got->size() << " bytes";
    }
  }
  EXPECT_LE(publication->queued_frames(), 5u);  // the stalled one's queue, bounded
  EXPECT_TRUE(graph::test::eventually([&] { return publication->subscriber_count() == 5; }));
  EXPECT_NE(stalled.read_until_closed(), kReadTimedOut);
}

// A subscriber that falls behind by more than its queue loses the oldest messages and
// gets the newest queue_size, in order.
TEST_F(TypedPublication, ASlowSubscriberGetsTheNewestOfItsQueue) {
  start(false, 3, 600s);
  Client slow(publication->port(), 4096);
  slow.send(chatter_header("*", "*"));
  ASSERT_TRUE(slow.read_header());
  wait_until_served(slow);
  // One message bigger than its buffers keeps the connection waiting; the next ten pile up
  // in its queue of three.
  const std::string big(4 << 20, 'x');
  ASSERT_TRUE(publish_text(*publication, big));
  ASSERT_TRUE(graph::test::eventually([&] { return publication->queued_frames() == 0; }));
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(publish_text(*publication, "n" + std::to_string(i)));
  EXPECT_EQ(publication->queued_frames(), 3u);
  auto first = read_text(slow);
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(*first, big);
  std::vector<std::string> rest;
  for (int i = 0; i < 3; ++i) {
    auto got = read_text(slow);
    ASSERT_TRUE(got) << got.error().text();
    rest.push_back(*got);
  }
  EXPECT_EQ(rest, (std::vector<std::string>{"n7", "n8", "n9"}));
}

}  // namespace
}  // namespace graph::tcpros

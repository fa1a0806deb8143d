#include "graph/tcpros/publication.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <tuple>
#include <vector>

#include <boost/asio/post.hpp>

#include "descriptors.hpp"
#include "graph/node/io_loop.hpp"
#include "publication_client.hpp"
#include "tests/support/eventually.hpp"

namespace graph::tcpros {
namespace {

using namespace std::chrono_literals;
using test::Client;

// A node clock whose time the test sets.
class FakeClock final : public time::Clock {
 public:
  Result<time::Time> now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  void set(Result<time::Time> t) {
    std::lock_guard lock(mutex_);
    now_ = std::move(t);
  }
  void sleep_for(time::Duration) override {}
  Status sleep_until(time::Time) override { return {}; }
  void wait_for_start() override {}

 private:
  mutable std::mutex mutex_;
  Result<time::Time> now_ = time::Time{1700000000, 250};
};

msgs::LogRecord record(std::string msg, std::uint32_t seq = 0, time::Time stamp = {}) {
  msgs::LogRecord r;
  r.seq = seq;
  r.stamp = stamp;
  r.level = msgs::kLogInfo;
  r.name = "/listener";
  r.msg = std::move(msg);
  r.file = "src/main2.cpp";
  r.line = 29;
  r.topics = {"/rosout"};
  return r;
}

class PublicationTest : public testing::Test {
 protected:
  void start(std::chrono::milliseconds handshake_limit = kHandshakeTimeLimit,
             std::chrono::milliseconds write_limit = kWriteTimeLimit, std::size_t max_handshakes = kMaxHandshakes) {
    PublicationSettings settings{"127.0.0.1", "/rosout", "/listener", handshake_limit, write_limit, max_handshakes};
    auto created = Publication::create(loop.context(), settings, clock);
    ASSERT_TRUE(created) << created.error().chain();
    publication = std::move(*created);
  }
  void SetUp() override { start(); }

  // A subscriber's handshake ends before the publication takes it into the sending,
  // so the first records may miss it: publish probes until one arrives, then sync.
  void wait_until_served(Client& client) { wait_until_served(*publication, client); }
  static void wait_until_served(Publication& publication, Client& client) {
    for (int i = 0;; ++i) {
      ASSERT_LT(i, 200) << "the subscriber never got a record";
      ASSERT_TRUE(publication.publish(record("probe")));
      if (client.readable_within(100ms)) break;
    }
    sync(publication, {&client});
  }
  // Publishes a marker and reads each client up to it, so that nothing is left over.
  static void sync(Publication& publication, std::initializer_list<Client*> clients) {
    sync(publication, std::vector<Client*>(clients));
  }
  static void sync(Publication& publication, const std::vector<Client*>& clients) {
    static int count = 0;
    const std::string marker = "sync " + std::to_string(++count);
    ASSERT_TRUE(publication.publish(record(marker)));
    for (Client* client : clients) {
      while (true) {
        auto got = client->read_log();
        ASSERT_TRUE(got) << got.error().text();
        if (got->msg == marker) break;
      }
    }
  }

  // Declared first: the loop outlives the publication that runs on it.
  node::IoLoop loop;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<Publication> publication;
};

TEST_F(PublicationTest, AnswersAGoodHandshakeWithItsHeader) {
  for (auto [md5, type] : {std::pair<std::string_view, std::string_view>{"*", "*"},
                           {msgs::kRosoutLogType.md5sum, msgs::kRosoutLogType.name}}) {
    Client client(publication->port());
    client.send(write_header({{"md5sum", md5}, {"type", type}, {"topic", "/rosout"}, {"callerid", "/c"}}));
    auto header = client.read_header();
    ASSERT_TRUE(header) << header.error().text();
    EXPECT_EQ(*header, (Header{{"md5sum", std::string(msgs::kRosoutLogType.md5sum)},
                               {"type", "rosgraph_msgs/Log"},
                               {"topic", "/rosout"},
                               {"callerid", "/listener"},
                               {"message_definition", std::string(msgs::kRosoutLogType.definition)}}));
  }
}

TEST_F(PublicationTest, ClosesABadHandshakeAndServesTheNext) {
  const std::string bad[] = {
      write_header({{"md5sum", "abc"}, {"type", "x/Y"}, {"topic", "/rosout"}, {"callerid", "/c"}}),
      write_header({{"md5sum", "*"}, {"type", "*"}, {"topic", "/rosout2"}, {"callerid", "/c"}}),
      write_header({{"md5sum", "*"}, {"type", "*"}, {"topic", "/rosout"}}),
      test::u32(10) + test::str("md5sum"),
  };
  for (const auto& bytes : bad) {
    Client client(publication->port());
    client.send(bytes);
    auto header = client.read_header();  // closed, and no header came
    ASSERT_FALSE(header);
    EXPECT_NE(header.error().text(), kReadTimedOut);
  }
  Client half(publication->port());
  half.send(test::good_header().substr(0, 30));
  half.close();

  Client good(publication->port());
  EXPECT_FALSE(good.subscribe().empty());
  wait_until_served(good);
}

TEST(PublicationTimeLimits, ASilentClientDoesNotHoldUpLaterSubscribers) {
  node::IoLoop loop;
  auto clock = std::make_shared<FakeClock>();
  auto publication =
      Publication::create(loop.context(), {"127.0.0.1", "/rosout", "/listener", 300ms, kWriteTimeLimit}, clock);
  ASSERT_TRUE(publication);
  Client silent((*publication)->port());
  Client good((*publication)->port());
  good.send(test::good_header());
  auto header = good.read_header();  // comes while the silent client's handshake still waits
  ASSERT_TRUE(header) << header.error().text();
  EXPECT_NE(silent.read_until_closed(), kReadTimedOut);  // the publication closed it
}

// Handshakes run side by side, each with its own time limit: clients that connect
// and say nothing, as many as may be handshaken at once but one, hold up no
// subscriber that comes after them, and each is refused once its own limit is up.
TEST_F(PublicationTest, SilentClientsHoldUpNoLaterSubscriber) {
  boost::asio::io_context clients_io(1);  // shared by the silent clients, which never read meanwhile
  std::vector<std::unique_ptr<Client>> silent;
  for (std::size_t i = 0; i + 1 < kMaxHandshakes; ++i)
    silent.push_back(std::make_unique<Client>(clients_io, publication->port()));
  Client good(publication->port());
  good.send(test::good_header());
  // Well within one time limit: had the handshakes run one after another, the first
  // silent client alone would have held this one for the whole limit.
  auto header = good.read_header(std::chrono::steady_clock::now() + kHandshakeTimeLimit / 2);
  ASSERT_TRUE(header) << header.error().text();
  wait_until_served(good);
  // Each limit runs on its own: all of them end together, about one limit after the
  // connects, well within the time each read waits.
  for (auto& client : silent) EXPECT_NE(client->read_until_closed(), kReadTimedOut);
}

// Beyond the handshakes allowed at once the accept pauses: a newcomer waits in the
// listener's backlog, holding nothing of ours, until a handshake ends.
TEST_F(PublicationTest, BeyondTheCapANewcomerWaitsForAHandshakeToEnd) {
  start(600s, kWriteTimeLimit, 2);
  Client first(publication->port());
  Client second(publication->port());
  Client good(publication->port());
  good.send(test::good_header());
  EXPECT_FALSE(good.readable_within(500ms)) << "answered while both handshakes were taken";
  first.close();  // that handshake fails at once and makes room
  auto header = good.read_header();
  ASSERT_TRUE(header) << header.error().text();
  wait_until_served(good);
  // The other silent client still has its handshake, and nothing has come to it.
  EXPECT_FALSE(second.readable_within(100ms));
}

TEST_F(PublicationTest, NumbersRecordsWhoseSeqIsZero) {
  Client client(publication->port());
  client.subscribe();
  wait_until_served(client);  // the probes take seq values too
  std::uint32_t first = 0;
  {
    ASSERT_TRUE(publication->publish(record("a")));
    auto a = client.read_log();
    ASSERT_TRUE(a);
    first = a->seq;
  }
  ASSERT_TRUE(publication->publish(record("b", 77)));
  ASSERT_TRUE(publication->publish(record("c")));
  ASSERT_TRUE(publication->publish(record("d")));
  for (auto [msg, seq] : {std::pair<const char*, std::uint32_t>{"b", 77}, {"c", first + 1}, {"d", first + 2}}) {
    auto got = client.read_log();
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(got->msg, msg);
    EXPECT_EQ(got->seq, seq) << msg;
  }
}

TEST(PublicationSeq, FirstRecordCarriesZero) {
  node::IoLoop loop;
  auto clock = std::make_shared<FakeClock>();
  auto publication = Publication::create(loop.context(), {"127.0.0.1", "/rosout", "/listener"}, clock);
  ASSERT_TRUE(publication);
  // Nobody listens: the first records are consumed, but they still take 0 and 1.
  ASSERT_TRUE((*publication)->publish(record("zero")));
  ASSERT_TRUE((*publication)->publish(record("one")));
  for (int i = 0; (*publication)->queued_frames() != 0; ++i) {
    ASSERT_LT(i, 2000) << "the sender never took the frames";
    std::this_thread::sleep_for(10ms);
  }
  Client client((*publication)->port());
  client.subscribe();
  for (int i = 0;; ++i) {
    ASSERT_LT(i, 200);
    ASSERT_TRUE((*publication)->publish(record("later " + std::to_string(i))));
    if (client.readable_within(100ms)) break;
  }
  auto got = client.read_log();
  ASSERT_TRUE(got) << got.error().text();
  // Nothing was kept for a subscriber that came later; the counter went on.
  ASSERT_EQ(got->msg.substr(0, 6), "later ");
  EXPECT_EQ(got->seq, 2u + std::stoul(got->msg.substr(6)));
}

TEST_F(PublicationTest, StampsFromTheClockOnlyWhenZero) {
  Client client(publication->port());
  client.subscribe();
  wait_until_served(client);
  clock->set(time::Time{42, 7});
  ASSERT_TRUE(publication->publish(record("fill")));
  ASSERT_TRUE(publication->publish(record("keep", 0, time::Time{5, 6})));
  clock->set(fail(ErrorKind::io, "Requested time is before UNIX epoch."));
  ASSERT_TRUE(publication->publish(record("no time")));
  for (auto [msg, stamp] :
       {std::pair<const char*, time::Time>{"fill", {42, 7}}, {"keep", {5, 6}}, {"no time", {0, 0}}}) {
    auto got = client.read_log();
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(got->msg, msg);
    EXPECT_EQ(got->stamp, stamp) << msg;
  }
}

// Records a thread gathered go in one call: numbered and stamped as single ones are,
// in their order.
TEST_F(PublicationTest, AGatheredBatchIsNumberedStampedAndSentInOrder) {
  Client client(publication->port());
  client.subscribe();
  wait_until_served(client);
  clock->set(time::Time{42, 7});
  const std::vector<msgs::LogRecord> batch{record("a"), record("b", 77), record("c", 0, time::Time{5, 6}), record("d")};
  ASSERT_TRUE(publication->publish(std::span(batch)));
  std::vector<msgs::LogRecord> got;
  for (int i = 0; i < 4; ++i) {
    auto one = client.read_log();
    ASSERT_TRUE(one) << one.error().text();
    got.push_back(std::move(*one));
  }
  const std::uint32_t first = got[0].seq;  // the probes took numbers before
  const std::vector<std::tuple<std::string, time::Time, std::uint32_t>> expected{
      {"a", {42, 7}, first}, {"b", {42, 7}, 77}, {"c", {5, 6}, first + 1}, {"d", {42, 7}, first + 2}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& [msg, stamp, seq] = expected[i];
    EXPECT_EQ(got[i].msg, msg);
    EXPECT_EQ(got[i].stamp, stamp) << msg;
    EXPECT_EQ(got[i].seq, seq) << msg;
  }
}

// While the one subscriber's connection is still sending, new records only queue (nothing
// wakes the sender for them); once the connection has sent, the sender goes on by itself
// with what it lacks, the newest record included.
TEST(PublicationSlowReader, RecordsQueuedWhileItsConnectionSendsFollowOnceItHasRoom) {
  node::IoLoop loop;
  auto clock = std::make_shared<FakeClock>();
  auto created = Publication::create(loop.context(), {"127.0.0.1", "/rosout", "/listener"}, clock);
  ASSERT_TRUE(created);
  Publication& publication = **created;
  Client slow(publication.port(), 4096);
  slow.subscribe();
  for (int i = 0;; ++i) {
    ASSERT_LT(i, 200);
    ASSERT_TRUE(publication.publish(record("probe")));
    if (slow.readable_within(100ms)) break;
  }
  // Far more than the system buffers take: the connection waits for room from the first.
  const std::string big(1 << 20, 'x');
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(publication.publish(record(big)));
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(publication.publish(record("small " + std::to_string(i))));
  std::vector<std::string> smalls;
  while (smalls.empty() || smalls.back() != "small 9") {
    auto got = slow.read_log();
    ASSERT_TRUE(got) << got.error().text();
    if (got->msg.starts_with("small ")) smalls.push_back(got->msg);
  }
  EXPECT_EQ(smalls.size(), 10u);
}

TEST_F(PublicationTest, SendsTheRecordFields) {
  Client client(publication->port());
  client.subscribe();
  wait_until_served(client);
  msgs::LogRecord r = record("Received: hello");
  r.level = 3;  // not one of the five codes: published all the same
  ASSERT_TRUE(publication->publish(r));
  auto got = client.read_log();
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(got->level, 3);
  EXPECT_EQ(got->name, "/listener");
  EXPECT_EQ(got->msg, "Received: hello");
  EXPECT_EQ(got->file, "src/main2.cpp");
  EXPECT_EQ(got->line, 29u);
  EXPECT_EQ(got->function, "");
  EXPECT_EQ(got->frame_id, "");
  EXPECT_EQ(got->topics, std::vector<std::string>{"/rosout"});
}

// While the sending is idle, the thread that publishes sends the frame itself: a record
// reaches its subscriber while the loop is held up elsewhere, in order behind the ones
// before it.
TEST_F(PublicationTest, AnIdleSendingIsDoneByThePublishingThreadWithoutTheLoop) {
  Client client(publication->port());
  client.subscribe();
  wait_until_served(client);
  // The loop's task owns what it touches: this test may return before the task wakes.
  auto held = std::make_shared<std::promise<void>>();
  std::promise<void> release;
  std::future<void> is_held = held->get_future();
  boost::asio::post(loop.context(), [held, released = release.get_future().share()] {
    held->set_value();
    released.wait();
  });
  is_held.wait();
  // The loop goes on however the test ends.
  std::shared_ptr<void> unhold(nullptr, [&](void*) { release.set_value(); });
  for (const char* msg : {"while the loop is held 1", "while the loop is held 2"})
    ASSERT_TRUE(publication->publish(record(msg)));
  for (const char* msg : {"while the loop is held 1", "while the loop is held 2"}) {
    auto got = client.read_log();
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(got->msg, msg);
  }
  unhold.reset();
  sync(*publication, {&client});
}

TEST_F(PublicationTest, ASubscriberThatClosesIsDroppedAndOthersKeepReceiving) {
  Client stays(publication->port());
  stays.subscribe("/stays");
  wait_until_served(stays);
  {
    Client leaves(publication->port());
    leaves.subscribe("/leaves");
    wait_until_served(leaves);
    sync(*publication, {&stays});  // past the probes that `leaves` waited for
  }
  for (int i = 0; i < 20; ++i) {
    const std::string msg = "after " + std::to_string(i);
    ASSERT_TRUE(publication->publish(record(msg)));
    auto got = stays.read_log();
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(got->msg, msg);
  }
}

TEST(PublicationTimeLimits, ASubscriberThatStopsReadingDoesNotStallTheOthers) {
  node::IoLoop loop;
  auto clock = std::make_shared<FakeClock>();
  // Long enough that the reading subscriber, slowed by a sanitizer on a loaded machine,
  // is never taken for a stalled one while it drains megabytes.
  auto created =
      Publication::create(loop.context(), {"127.0.0.1", "/rosout", "/listener", kHandshakeTimeLimit, 2000ms}, clock);
  ASSERT_TRUE(created);
  Publication& publication = **created;
  Client reader(publication.port());
  reader.subscribe("/reader");
  Client stalled(publication.port(), 4096);
  stalled.subscribe("/stalled");
  // Once a record has reached the stalled subscriber, it is being served; it reads
  // nothing from here on.
  for (int i = 0;; ++i) {
    ASSERT_LT(i, 200);
    ASSERT_TRUE(publication.publish(record("probe")));
    if (stalled.readable_within(100ms)) break;
  }
  std::atomic<bool> marker_seen{false};
  std::thread drain([&] {
    while (auto got = reader.read_log()) {
      if (got->msg == "marker") {
        marker_seen = true;
        return;
      }
    }
  });
  // Far more than the system buffers of one connection take.
  const std::string big(1 << 20, 'x');
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(publication.publish(record(big)));
  ASSERT_TRUE(publication.publish(record("marker")));
  drain.join();
  EXPECT_TRUE(marker_seen);
  // The stalled subscriber's connection is closed once its time is up (the reader was
  // served meanwhile, without waiting for that): after what the system had buffered
  // for it, its reads end.
  EXPECT_TRUE(graph::test::eventually([&] { return publication.subscriber_count() == 1; }));
  EXPECT_NE(stalled.read_until_closed(), kReadTimedOut);
}

TEST_F(PublicationTest, ReleaseClosesConnectionsAndStopsAccepting) {
  Client client(publication->port());
  client.subscribe();
  wait_until_served(client);
  const std::uint16_t port = publication->port();
  publication->release();
  EXPECT_NE(client.read_until_closed(), kReadTimedOut);
  EXPECT_TRUE(publication->publish(record("after release")));  // dropped, no failure
  // A newcomer is refused or closed without an answer.
  try {
    Client late(port);
    late.send(test::good_header());
    EXPECT_FALSE(late.read_header());
  } catch (const boost::system::system_error&) {
    SUCCEED();  // connection refused: the listener is closed
  }
  publication.reset();
}

// Nothing that release() or the destructor does waits on a peer: a handshake still
// waiting for a silent client and a write waiting for a subscriber that stopped
// reading are both cut short, long before their time limits.
TEST(PublicationRelease, ClosesAHandshakeAndAWriteThatWait) {
  node::IoLoop loop;
  auto clock = std::make_shared<FakeClock>();
  auto created = Publication::create(loop.context(), {"127.0.0.1", "/rosout", "/listener", 600s, 600s}, clock);
  ASSERT_TRUE(created);
  std::shared_ptr<Publication> publication = std::move(*created);
  Client stalled(publication->port(), 4096);
  stalled.subscribe("/stalled");
  for (int i = 0;; ++i) {
    ASSERT_LT(i, 200);
    ASSERT_TRUE(publication->publish(record("probe")));
    if (stalled.readable_within(100ms)) break;
  }
  // Far more than the system buffers take: the sender ends up waiting on it, and the
  // frames behind pile up in the queue.
  const std::string big(1 << 20, 'x');
  for (int i = 0; publication->queued_frames() < 3; ++i) {
    ASSERT_LT(i, 2000) << "the sender never waited";
    ASSERT_TRUE(publication->publish(record(big)));
    std::this_thread::sleep_for(5ms);
  }
  // Their handshakes wait side by side, up to 600 s each, once the publication has
  // accepted them: the clients share one io_context, so each holds one descriptor, and
  // each accepted connection adds one more.
  boost::asio::io_context clients_io(1);
  const bool countable = test::descriptors_countable(clients_io);
  const std::size_t before = countable ? *test::open_descriptors() : 0;
  std::vector<std::unique_ptr<Client>> silent;
  for (int i = 0; i < 3; ++i) silent.push_back(std::make_unique<Client>(clients_io, publication->port()));
  if (countable) {
    ASSERT_TRUE(graph::test::eventually([&] {
      const auto now = test::open_descriptors();
      return now && *now >= before + 2 * silent.size();
    })) << "the publication never accepted the three connections";
  } else {
    // Where descriptors cannot be counted nothing shows the accept: a window of time
    // in which the loop takes them.
    std::this_thread::sleep_for(100ms);
  }
  publication.reset();
  for (auto& client : silent) EXPECT_NE(client->read_until_closed(), kReadTimedOut);
  EXPECT_NE(stalled.read_until_closed(), kReadTimedOut);
}

// With a window of an hour, publishes records until one does not arrive at once (a
// record published while the sender is still busy with the ones before goes with them)
// and gives its text: from then on, until half a queue has gathered, records wait.
std::string gather_one(Publication& publication, Client& client) {
  for (int i = 0; i < 50; ++i) {
    const std::string msg = "probe " + std::to_string(i);
    EXPECT_TRUE(publication.publish(record(msg)));
    if (!client.readable_within(100ms)) return msg;
    auto got = client.read_log();
    EXPECT_TRUE(got) << got.error().text();
    if (!got) break;
    EXPECT_EQ(got->msg, msg);
  }
  ADD_FAILURE() << "every record went at once";
  return {};
}

std::shared_ptr<Publication> gathering_publication(node::IoLoop& loop, std::chrono::microseconds window) {
  PublicationSettings settings{.bind_address = "127.0.0.1", .topic = "/rosout", .caller_id = "/listener"};
  settings.gather_window = window;
  auto created = Publication::create(loop.context(), settings, std::make_shared<FakeClock>());
  EXPECT_TRUE(created) << created.error().chain();
  return created ? std::move(*created) : nullptr;
}

// A gathering publication: records published within the window of the last send wait
// for its end, and a release sends what still waits, to each subscriber from its own
// place on (one that joined meanwhile gets only what came after it).
TEST(PublicationGathering, RecordsWithinTheWindowWaitAndAReleaseSendsThem) {
  node::IoLoop loop;
  auto publication = gathering_publication(loop, std::chrono::hours(1));
  ASSERT_TRUE(publication);
  Client early(publication->port());
  early.subscribe("/early");
  ASSERT_TRUE(graph::test::eventually([&] { return publication->subscriber_count() == 1; }));
  const std::string gathered = gather_one(*publication, early);
  ASSERT_FALSE(gathered.empty());
  Client late(publication->port());
  late.subscribe("/late");
  ASSERT_TRUE(graph::test::eventually([&] { return publication->subscriber_count() == 2; }));
  ASSERT_TRUE(publication->publish(record("gathered 2")));
  EXPECT_FALSE(early.readable_within(300ms)) << "a record within the window went at once";
  publication->release();
  for (auto [client, expected] :
       {std::pair<Client*, std::vector<std::string>>{&early, {gathered, "gathered 2"}}, {&late, {"gathered 2"}}}) {
    for (const std::string& msg : expected) {
      auto last = client->read_log();
      ASSERT_TRUE(last) << msg << ": " << last.error().text();
      EXPECT_EQ(last->msg, msg);
    }
    EXPECT_NE(client->read_until_closed(), kReadTimedOut);
  }
}

// However long the window, half a queue of gathered records goes at once: the window
// never makes the queue drop a record.
TEST(PublicationGathering, HalfAQueueGatheredGoesBeforeTheWindowEnds) {
  node::IoLoop loop;
  auto publication = gathering_publication(loop, std::chrono::hours(1));
  ASSERT_TRUE(publication);
  Client client(publication->port());
  client.subscribe();
  ASSERT_TRUE(graph::test::eventually([&] { return publication->subscriber_count() == 1; }));
  std::vector<std::string> expected{gather_one(*publication, client)};
  ASSERT_FALSE(expected.front().empty());
  while (expected.size() < kLogQueueSize / 2) {
    expected.push_back("gathered " + std::to_string(expected.size()));
    ASSERT_TRUE(publication->publish(record(expected.back())));
  }
  for (const std::string& msg : expected) {
    auto got = client.read_log();
    ASSERT_TRUE(got) << msg << ": " << got.error().text();
    ASSERT_EQ(got->msg, msg);
  }
}

// Records published faster than the window all arrive, in order, whether they went
// at once, at a window's end or in a batch that a full socket held back.
TEST(PublicationGathering, ABurstArrivesWholeAndInOrder) {
  node::IoLoop loop;
  auto publication = gathering_publication(loop, 20ms);
  ASSERT_TRUE(publication);
  // A small receive buffer and 2 KB records: a window's batch does not fit at once.
  Client client(publication->port(), 4096);
  client.subscribe();
  ASSERT_TRUE(graph::test::eventually([&] { return publication->subscriber_count() == 1; }));
  constexpr int kRecords = 90;  // under the queue's 100: none is dropped
  const std::string padding(2000, '.');
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < kRecords; ++i)
      ASSERT_TRUE(publication->publish(record(std::to_string(round * kRecords + i) + padding)));
    for (int i = 0; i < kRecords; ++i) {
      auto got = client.read_log();
      ASSERT_TRUE(got) << got.error().text();
      ASSERT_EQ(got->msg, std::to_string(round * kRecords + i) + padding);
    }
  }
}

// Each subscriber costs the publication one descriptor, its connection's, and every
// one of them gets every frame.
TEST_F(PublicationTest, AHundredSubscribersAreServedOnOneDescriptorEach) {
  constexpr std::size_t kSubscribers = 100;
  boost::asio::io_context clients_io(1);  // shared by the clients: they add one descriptor each
  if (!test::descriptors_countable(clients_io)) GTEST_SKIP() << "descriptors cannot be counted here";
  const std::size_t before = *test::open_descriptors();
  std::vector<std::unique_ptr<Client>> clients;
  std::vector<Client*> all;
  for (std::size_t i = 0; i < kSubscribers; ++i) {
    clients.push_back(std::make_unique<Client>(clients_io, publication->port()));
    ASSERT_FALSE(clients.back()->subscribe("/c" + std::to_string(i)).empty()) << i;
    all.push_back(clients.back().get());
  }
  // The last one handshaken is the last one taken into the sending.
  wait_until_served(*all.back());
  sync(*publication, all);
  for (int n = 0; n < 3; ++n) {
    const std::string msg = "to all " + std::to_string(n);
    ASSERT_TRUE(publication->publish(record(msg)));
    for (Client* client : all) {
      auto got = client->read_log();
      ASSERT_TRUE(got) << got.error().text();
      EXPECT_EQ(got->msg, msg);
    }
  }
  const std::size_t after = *test::open_descriptors();
  // Both ends of each connection are in this process: the client's and the publication's.
  EXPECT_GE(after - before, 2 * kSubscribers) << before << " -> " << after;
  EXPECT_LE(after - before, 2 * kSubscribers + 10) << before << " -> " << after;
}

}  // namespace
}  // namespace graph::tcpros

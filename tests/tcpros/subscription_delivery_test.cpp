// Frames from a publisher to the handler: decoding failures, the frame cap, the
// drop-oldest callback queue, a silent publisher, and the release.

#include "graph/tcpros/subscription.hpp"
#include "tests/support/string_frames.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "graph/msgs/string_codec.hpp"
#include "graph/msgs/type_identity.hpp"
#include "tests/tcpros/bytes.hpp"
#include "tests/support/eventually.hpp"
#include "tests/tcpros/fake_publisher.hpp"
#include "tests/tcpros/test_loop.hpp"

namespace graph::tcpros {
namespace {

using namespace std::chrono_literals;
using test::FakeRequestTopic;
using test::LoopbackServer;
using test::tcp;

std::string frame(std::string_view text) {
  std::string out;
  EXPECT_TRUE(msgs::append_string_frame(out, text));
  return out;
}

// A publisher whose connection sends what the test hands it, after a good header.
// After `close()` (or at its end) its sessions close their connections.
class ScriptedPublisher {
 public:
  ScriptedPublisher()
      : tcpros_([this](tcp::socket& socket) { session(socket); }),
        xmlrpc_(test::protocol_answer(1, "TCPROS", "127.0.0.1", tcpros_.port())) {}
  ~ScriptedPublisher() { close(); }

  std::string uri() const { return xmlrpc_.uri(); }
  void send(std::string bytes) {
    std::lock_guard lock(mutex_);
    outbox_.push_back(std::move(bytes));
    wake_.notify_all();
  }
  void close() {
    std::lock_guard lock(mutex_);
    closing_ = true;
    wake_.notify_all();
  }
  // Whether the subscriber has closed the connection.
  bool closed_by_subscriber() const { return closed_by_subscriber_.load(); }
  int connections() const { return tcpros_.accepted(); }
  // requestTopic calls answered: a connection is only ever requested after one.
  int negotiations() const { return xmlrpc_.calls(); }

 private:
  void session(tcp::socket& socket) {
    if (!test::read_subscriber_header(socket)) return;
    test::send(
        socket,
        write_header({{"callerid", "/talker"}, {"md5sum", msgs::kStdStringType.md5sum}, {"type", "std_msgs/String"}}));
    std::thread watch([&] {
      test::wait_for_close(socket);
      closed_by_subscriber_ = true;
    });
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return closing_ || !outbox_.empty(); });
      if (closing_) break;
      std::string bytes = std::move(outbox_.front());
      outbox_.pop_front();
      lock.unlock();
      test::send(socket, bytes);
      lock.lock();
    }
    lock.unlock();
    boost::system::error_code ec;
    socket.shutdown(tcp::socket::shutdown_both, ec);
    watch.join();
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::string> outbox_;
  bool closing_ = false;
  std::atomic<bool> closed_by_subscriber_{false};
  LoopbackServer tcpros_;
  FakeRequestTopic xmlrpc_;
};

// Collects what the handler was given; can hold the callback until released.
class Received {
 public:
  std::function<void(std::string)> callback() {
    return [this](std::string text) {
      std::unique_lock lock(mutex_);
      texts_.push_back(std::move(text));
      changed_.notify_all();
      changed_.wait(lock, [&] { return !holding_; });
    };
  }
  void hold(bool on) {
    std::lock_guard lock(mutex_);
    holding_ = on;
    changed_.notify_all();
  }
  // Waits (generously) until `count` texts have come; gives them.
  std::vector<std::string> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 20s, [&] { return texts_.size() >= count; });
    return texts_;
  }
  std::vector<std::string> now() {
    std::lock_guard lock(mutex_);
    return texts_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> texts_;
  bool holding_ = false;
};

using graph::test::eventually;

using test::apply;

class SubscriptionDelivery : public testing::Test {
 protected:
  std::shared_ptr<Subscription> subscribe(std::function<void(std::string)> callback, SubscriptionLimits limits = {}) {
    return Subscription::create(loop_.io(),
                                SubscriptionSettings{"/chatter", msgs::kStdStringType, 2, "/listener", limits},
                                graph::test::string_frames(std::move(callback)));
  }
  std::shared_ptr<Subscription> subscribe(Received& received, SubscriptionLimits limits = {}) {
    return subscribe(received.callback(), limits);
  }

  graph::test::TestLoop loop_;
};

TEST_F(SubscriptionDelivery, MessagesArriveInOrderAndTheHeaderIsKept) {
  ScriptedPublisher publisher;
  Received received;
  auto subscription = subscribe(received);
  ASSERT_TRUE(apply(*subscription, {publisher.uri()}));
  publisher.send(frame("one"));
  ASSERT_EQ(received.wait_for(1), std::vector<std::string>{"one"});
  publisher.send(frame(""));
  publisher.send(frame("three\nlines"));
  EXPECT_EQ(received.wait_for(3), (std::vector<std::string>{"one", "", "three\nlines"}));
  auto headers = subscription->connection_headers();
  ASSERT_EQ(headers.size(), 1u);
  EXPECT_EQ(headers[0].at("callerid"), "/talker");
}

TEST_F(SubscriptionDelivery, FramesThatDoNotDecodeAreSkippedAndTheConnectionStays) {
  ScriptedPublisher publisher;
  Received received;
  auto subscription = subscribe(received);
  ASSERT_TRUE(apply(*subscription, {publisher.uri()}));
  publisher.send(test::u32(0));                      // N = 0: failed to fill whole buffer
  publisher.send(test::u32(5) + test::str("\xff"));  // not UTF-8
  publisher.send(test::u32(4) + test::u32(10));      // declares 10 bytes, carries none
  publisher.send(frame("after"));
  EXPECT_EQ(received.wait_for(1), std::vector<std::string>{"after"});
  EXPECT_FALSE(publisher.closed_by_subscriber());
}

TEST_F(SubscriptionDelivery, AFrameOverTheCapClosesThatConnection) {
  ScriptedPublisher publisher;
  Received received;
  SubscriptionLimits limits;
  limits.max_frame_payload = 1024;
  auto subscription = subscribe(received, limits);
  ASSERT_TRUE(apply(*subscription, {publisher.uri()}));
  publisher.send(frame(std::string(1020, 'a')));  // N = 1024: just fits
  ASSERT_EQ(received.wait_for(1).size(), 1u);
  publisher.send(test::u32(1025));
  EXPECT_TRUE(eventually([&] { return publisher.closed_by_subscriber(); }));
  EXPECT_TRUE(eventually([&] { return subscription->connection_headers().empty(); }));
}

TEST_F(SubscriptionDelivery, ASlowCallbackSeesTheNewestFrames) {
  ScriptedPublisher publisher;
  Received received;
  auto subscription = subscribe(received);
  ASSERT_TRUE(apply(*subscription, {publisher.uri()}));
  received.hold(true);
  publisher.send(frame("busy"));
  ASSERT_EQ(received.wait_for(1), std::vector<std::string>{"busy"});
  publisher.send(frame("first") + frame("second") + frame("third"));
  // All three have reached the callback queue of 2 once the third pushed out the first.
  ASSERT_TRUE(eventually([&] { return subscription->frame_counts().dropped == 1; }));
  EXPECT_EQ(subscription->frame_counts().waiting, 2u);
  received.hold(false);
  EXPECT_EQ(received.wait_for(3), (std::vector<std::string>{"busy", "second", "third"}));
  // Nothing else comes before a later frame: "first" is gone for good.
  publisher.send(frame("later"));
  EXPECT_EQ(received.wait_for(4), (std::vector<std::string>{"busy", "second", "third", "later"}));
  EXPECT_EQ(subscription->frame_counts().dropped, 1u);
}

// A publisher that connects while a callback is held has its frames read all the same:
// the oldest are dropped rather than left waiting in the kernel.
TEST_F(SubscriptionDelivery, AConnectionOpenedDuringASlowCallbackIsReadToo) {
  ScriptedPublisher first, second;
  Received received;
  auto subscription = subscribe(received);
  ASSERT_TRUE(apply(*subscription, {first.uri()}));
  received.hold(true);
  first.send(frame("busy"));
  ASSERT_EQ(received.wait_for(1), std::vector<std::string>{"busy"});
  ASSERT_TRUE(apply(*subscription, {first.uri(), second.uri()}));
  ASSERT_TRUE(eventually([&] { return second.connections() == 1; }));
  second.send(frame("first") + frame("second") + frame("third"));
  ASSERT_TRUE(eventually([&] { return subscription->frame_counts().dropped == 1; }));
  received.hold(false);
  EXPECT_EQ(received.wait_for(3), (std::vector<std::string>{"busy", "second", "third"}));
}

TEST_F(SubscriptionDelivery, AFloodKeepsItsOrderAndLosesFramesRatherThanPilingThemUp) {
  ScriptedPublisher publisher;
  std::mutex mutex;
  std::vector<int> seen;
  auto subscription = subscribe([&](std::string text) {
    // A callback far slower than the frames come: the point of the test.
    std::this_thread::sleep_for(1ms);
    std::lock_guard lock(mutex);
    seen.push_back(std::stoi(text));
  });
  ASSERT_TRUE(apply(*subscription, {publisher.uri()}));
  constexpr int kSent = 20000;
  std::string flood;
  for (int i = 0; i < kSent; ++i) flood += frame(std::to_string(i));
  publisher.send(std::move(flood));
  // The newest frame always reaches the callback.
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return !seen.empty() && seen.back() == kSent - 1;
  }));
  const auto counts = subscription->frame_counts();
  subscription.reset();
  std::lock_guard lock(mutex);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
  // Every frame was either handed to the callback or counted as dropped; none piled up.
  EXPECT_EQ(counts.waiting, 0u);
  EXPECT_GT(counts.dropped, 0u);
  EXPECT_EQ(seen.size() + counts.dropped, static_cast<std::size_t>(kSent));
}

TEST_F(SubscriptionDelivery, ASilentPublisherDoesNotHoldUpTheConnectionOfAnother) {
  LoopbackServer silent([](tcp::socket& socket) { test::wait_for_close(socket); });
  FakeRequestTopic silent_xmlrpc(test::protocol_answer(1, "TCPROS", "127.0.0.1", silent.port()));
  ScriptedPublisher good;
  Received received;
  auto subscription = subscribe(received);  // the header limit of 10 s
  // The silent one sorts first; the good one is connected while it is still waited for.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(apply(*subscription, {silent_xmlrpc.uri(), good.uri()}));
  ASSERT_TRUE(eventually([&] { return good.connections() == 1; }));
  good.send(frame("through"));
  EXPECT_EQ(received.wait_for(1), std::vector<std::string>{"through"});
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(silent.accepted(), 1);
  EXPECT_EQ(subscription->known_publishers().size(), 2u);
}

// A publisher left out of a list keeps its connection; listed again, it is known again
// over that connection instead of a second one, so its messages arrive once. Once that
// connection has ended, a list that names it again connects anew.
TEST_F(SubscriptionDelivery, APublisherListedAgainWhileConnectedIsNotConnectedTwice) {
  ScriptedPublisher publisher;
  Received received;
  auto subscription = subscribe(received);
  ASSERT_TRUE(apply(*subscription, {publisher.uri()}));
  ASSERT_TRUE(eventually([&] { return subscription->connection_headers().size() == 1; }));
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(apply(*subscription, {}));
    EXPECT_TRUE(subscription->known_publishers().empty());
    ASSERT_TRUE(apply(*subscription, {publisher.uri()}));
    EXPECT_EQ(subscription->known_publishers(), std::vector<std::string>{publisher.uri()});
  }
  // Each list was done with once applied: none of them negotiated with it again.
  EXPECT_EQ(publisher.negotiations(), 1);
  publisher.send(frame("once"));
  publisher.send(frame("twice"));
  EXPECT_EQ(received.wait_for(2), (std::vector<std::string>{"once", "twice"}));
  // Nothing to wait on for a connection that must not come: a window of time in which
  // a second one would have been accepted.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(publisher.connections(), 1);

  publisher.close();
  ASSERT_TRUE(eventually([&] { return subscription->connection_headers().empty(); }));
  ASSERT_TRUE(apply(*subscription, {}));
  ASSERT_TRUE(apply(*subscription, {publisher.uri()}));
  EXPECT_TRUE(eventually([&] { return publisher.connections() == 2; }));
}

TEST_F(SubscriptionDelivery, APublisherThatGoesAwayIsNotReconnected) {
  ScriptedPublisher publisher;
  Received received;
  auto subscription = subscribe(received);
  ASSERT_TRUE(apply(*subscription, {publisher.uri()}));
  ASSERT_TRUE(eventually([&] { return subscription->connection_headers().size() == 1; }));
  publisher.close();
  EXPECT_TRUE(eventually([&] { return subscription->connection_headers().empty(); }));
  ASSERT_TRUE(apply(*subscription, {publisher.uri()}));
  EXPECT_EQ(publisher.negotiations(), 1);
  // Nothing to wait on for a reconnection that must not come: a window of time in
  // which it would have been accepted.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(publisher.connections(), 1);
}

TEST_F(SubscriptionDelivery, ReleaseDoesNotWaitForASilentPublisherAndStopsTheCallback) {
  ScriptedPublisher publisher;                                                       // connected, then silent
  LoopbackServer silent([](tcp::socket& socket) { test::wait_for_close(socket); });  // never answers the header
  FakeRequestTopic silent_xmlrpc(test::protocol_answer(1, "TCPROS", "127.0.0.1", silent.port()));
  Received received;
  // The callback thread holds the only other copy of `alive`: it is gone once that
  // thread can call nothing more.
  auto alive = std::make_shared<int>(0);
  const std::weak_ptr<int> callbacks_possible = alive;
  auto subscription = subscribe(
      [callback = received.callback(), alive = std::move(alive)](std::string text) { callback(std::move(text)); });
  ASSERT_TRUE(apply(*subscription, {publisher.uri()}));
  publisher.send(frame("before"));
  ASSERT_EQ(received.wait_for(1).size(), 1u);
  ASSERT_TRUE(apply(*subscription, {publisher.uri(), silent_xmlrpc.uri()}));
  ASSERT_TRUE(eventually([&] { return silent.accepted() == 1; }));

  const auto start = std::chrono::steady_clock::now();
  subscription.reset();
  // Well below the 10 s header limit that a waiting release would have run into.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // Both connections are closed by the release, well before any time limit.
  EXPECT_TRUE(eventually([&] { return publisher.closed_by_subscriber(); }));
  publisher.send(frame("after"));
  // The release joined the callback thread: no callback can come any more.
  EXPECT_TRUE(callbacks_possible.expired());
  EXPECT_EQ(received.now(), std::vector<std::string>{"before"});
}

// A publisher that hangs in its handshake holds up nobody: the frames of the
// connections that stand reach the callback while its connection is being opened.
TEST_F(SubscriptionDelivery, FramesOfOpenConnectionsAreNotHeldUpWhileAnotherConnectionOpens) {
  ScriptedPublisher publisher;
  LoopbackServer silent([](tcp::socket& socket) { test::wait_for_close(socket); });
  FakeRequestTopic silent_xmlrpc(test::protocol_answer(1, "TCPROS", "127.0.0.1", silent.port()));
  Received received;
  auto subscription = subscribe(received);  // the header limit of 10 s
  ASSERT_TRUE(apply(*subscription, {publisher.uri()}));
  publisher.send(frame("before"));
  ASSERT_EQ(received.wait_for(1).size(), 1u);
  ASSERT_TRUE(apply(*subscription, {publisher.uri(), silent_xmlrpc.uri()}));
  ASSERT_TRUE(eventually([&] { return silent.accepted() == 1; }));
  const auto start = std::chrono::steady_clock::now();
  publisher.send(frame("during"));
  EXPECT_EQ(received.wait_for(2), (std::vector<std::string>{"before", "during"}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST_F(SubscriptionDelivery, CallbacksOfASubscriptionRunOnOneThreadOneAtATime) {
  ScriptedPublisher first;
  ScriptedPublisher second;
  std::mutex mutex;
  std::set<std::thread::id> threads;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::atomic<int> calls{0};
  auto subscription = subscribe([&](std::string) {
    if (++inside > 1) overlapped = true;
    {
      std::lock_guard lock(mutex);
      threads.insert(std::this_thread::get_id());
    }
    // A callback that lasts a while, so that an overlap would show.
    std::this_thread::sleep_for(100us);
    --inside;
    ++calls;
  });
  ASSERT_TRUE(apply(*subscription, {first.uri(), second.uri()}));
  ASSERT_TRUE(eventually([&] { return subscription->connection_headers().size() == 2; }));
  for (int round = 0; round < 50; ++round) {
    first.send(frame("a") + frame("b"));
    second.send(frame("c") + frame("d"));
    // Rounds spread over time, so that frames of both connections keep coming while
    // callbacks run.
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(eventually([&] { return calls.load() >= 50; }));
  subscription.reset();
  EXPECT_FALSE(overlapped.load());
  std::lock_guard lock(mutex);
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST_F(SubscriptionDelivery, ReleaseWaitsOnlyBrieflyForABlockedCallbackAndNoneStartsAfterIt) {
  // Shared with the callback thread, which may outlive this test while it is blocked.
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    bool blocked = true;
    int calls = 0;
  };
  auto shared = std::make_shared<Shared>();
  // Gone once the callback thread has ended (it holds the only other copy).
  auto alive = std::make_shared<int>(0);
  const std::weak_ptr<int> callback_thread_runs = alive;
  ScriptedPublisher publisher;
  auto subscription = subscribe([shared, alive = std::move(alive)](std::string) {
    std::unique_lock lock(shared->mutex);
    ++shared->calls;
    shared->changed.notify_all();
    shared->changed.wait(lock, [&] { return !shared->blocked; });
  });
  ASSERT_TRUE(apply(*subscription, {publisher.uri()}));
  publisher.send(frame("stuck"));
  {
    std::unique_lock lock(shared->mutex);
    ASSERT_TRUE(shared->changed.wait_for(lock, 20s, [&] { return shared->calls == 1; }));
  }
  publisher.send(frame("queued"));
  ASSERT_TRUE(eventually([&] { return subscription->frame_counts().waiting == 1; }));
  const auto start = std::chrono::steady_clock::now();
  subscription->release();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 400ms);
  EXPECT_LT(took, 2s);
  {
    std::lock_guard lock(shared->mutex);
    shared->blocked = false;
    shared->changed.notify_all();
  }
  // The callback returned and its thread ended without taking the queued frame.
  EXPECT_TRUE(eventually([&] { return callback_thread_runs.expired(); }));
  std::lock_guard lock(shared->mutex);
  EXPECT_EQ(shared->calls, 1);
}

}  // namespace
}  // namespace graph::tcpros

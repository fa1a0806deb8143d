#include "graph/xmlrpc/async_call.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "graph/xmlrpc/call.hpp"
#include "graph/xmlrpc/http_client.hpp"
#include "graph/xmlrpc/value_writer.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/loopback.hpp"
#include "tests/support/socket_reader.hpp"
#include "tests/support/test_loop.hpp"
#include "tests/xmlrpc/fake_http_server.hpp"

namespace graph::xmlrpc {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using graph::test::http_reply;
using test::body_of;
using test::FakeServer;

const std::string kSeven =
    "<?xml version=\"1.0\"?><methodResponse><params><param><value><i4>7</i4></value></param></params>"
    "</methodResponse>\n";

// An io_context run by the given number of threads until the test ends (or stop()).
using Loop = graph::test::TestLoop;
// Listens on loopback and never accepts: a client connects and then waits for a reply
// that never comes.
using SilentServer = graph::test::LoopbackListener;

// What one call's `done` saw: its outcome, the thread it ran on, and how often it ran.
struct Seen {
  // A promise can be fulfilled once and hands out its future once, so each Seen serves one call
  // and one wait().
  std::promise<Result<Response>> outcome;
  // Written before the promise is fulfilled, so a test that has waited for the outcome may read it
  // without a lock.
  std::thread::id thread;
  // Atomic because tests read it while loop threads may still be running callbacks.
  std::atomic<int> calls = 0;
};

// Only the first outcome goes into the promise, since setting it twice would throw on the loop
// thread; a repeated run shows up in the count instead. The callback shares ownership of seen, so
// the object lives as long as the call keeps its callback.
CallDone record(std::shared_ptr<Seen> seen) {
  return [seen](Result<Response> result) {
    seen->thread = std::this_thread::get_id();
    if (seen->calls++ == 0) seen->outcome.set_value(std::move(result));
  };
}

// The limit turns a callback that never comes into an ordinary failure, so the test reports it and
// does not hang.
Result<Response> wait(std::shared_ptr<Seen> seen, std::chrono::seconds limit = 30s) {
  auto future = seen->outcome.get_future();
  if (future.wait_for(limit) != std::future_status::ready) return fail(ErrorKind::internal, "done never ran");
  return future.get();
}

// Gives a success a text too, so that comparing it with an expected failure reports a mismatch and
// never touches an absent error.
std::string failure_text(const Result<Response>& result) {
  return result ? std::string("a reply") : result.error().text();
}

// A fault becomes a one-string array that no test expects, so the comparison fails where std::get
// would throw.
Array params_of(const Response& response) {
  const auto* params = std::get_if<Array>(&response);
  return params ? *params : Array{Value("a fault")};
}

TEST(AsyncCall, SendsTheCallAndReadsTheReplyOnALoopThread) {
  Loop loop(2);
  FakeServer server({http_reply("200 OK", kSeven)});
  auto seen = std::make_shared<Seen>();
  const Array params{Value("/caller"), Value(std::int32_t{3})};
  async_call(loop.io(), server.uri("/RPC2"), "getPid", params, 10s, record(seen));
  auto result = wait(seen);
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(params_of(*result), Array{Value(std::int32_t{7})});
  EXPECT_TRUE(loop.runs_on_loop(seen->thread));
  const auto request = server.requests().at(0);
  EXPECT_TRUE(request.starts_with("POST /RPC2 HTTP/1.1\r\n")) << request;
  EXPECT_EQ(body_of(request), write_call("getPid", params));
  // The count is read after the loop has stopped, when no callback can raise it any more.
  loop.stop();
  EXPECT_EQ(seen->calls, 1);
}

TEST(AsyncCall, LooksUpAHostName) {
  Loop loop(1);
  FakeServer server({http_reply("200 OK", kSeven)});
  auto seen = std::make_shared<Seen>();
  async_call(loop.io(), "http://localhost:" + std::to_string(server.port()) + "/", "getPid", {}, 10s, record(seen));
  auto result = wait(seen);
  ASSERT_TRUE(result) << result.error().text();
  // The Host header carries the name as the caller wrote it, not the address it was resolved to.
  EXPECT_NE(server.requests().at(0).find("Host: localhost:" + std::to_string(server.port()) + "\r\n"),
            std::string::npos);
}

TEST(AsyncCall, ASilentServerFailsTheCallWhenTheLimitRunsOut) {
  Loop loop(1);
  SilentServer server;
  auto seen = std::make_shared<Seen>();
  // Taken before the call starts, so the measured time can't come out shorter than the limit if
  // the limit was kept.
  const auto start = std::chrono::steady_clock::now();
  async_call(loop.io(), server.uri(), "getPid", {}, 300ms, record(seen));
  auto result = wait(seen);
  EXPECT_EQ(failure_text(result), "HTTP request to " + server.uri() + " failed: no complete reply within 300 ms");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  loop.stop();
  EXPECT_EQ(seen->calls, 1);
}

// The asynchronous call fails with the very texts of the blocking one.
TEST(AsyncCall, FailsWithTheTextsOfTheBlockingCall) {
  const std::string refused = "http://127.0.0.1:" + std::to_string(graph::test::refusing_port()) + "/";
  const std::string redirect_loop = "302 Found";
  struct Row {
    std::string name;
    std::vector<std::string> replies;  // served twice: to the blocking and to the async call
    std::string uri;                   // empty: the fake server's
    std::string expected_start;
  };
  // The value alone fills the whole header allowance, so the status line and field name push it
  // over.
  const std::string too_long_header = "HTTP/1.1 200 OK\r\nX-Long: " + std::string(kMaxReplyHeader, 'x') + "\r\n\r\n";
  // The announced length is true and exactly one byte over the cap.
  const std::string too_long_body =
      "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(kMaxReplyBody + 1) + "\r\n\r\n" +
      std::string(kMaxReplyBody + 1, 'x');
  // One reply for the first request and one for each of the kMaxRedirects repeats, so the call
  // meets its own limit before the server runs out of replies.
  std::vector<std::string> loop_replies(kMaxRedirects + 1, http_reply("302 Found", "", "Location: /again\r\n"));
  const Row table[] = {
      {"refused", {}, refused, "HTTP request to " + refused + " failed: "},
      {"malformed", {}, "localhost:11311", "HTTP request to localhost:11311 failed: Malformed URI"},
      {"body over the cap", {too_long_body}, "", "Failed to read data source."},
      {"header over the cap", {too_long_header}, "", "Failed to read data source."},
      {"broken off", {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort"}, "", "Failed to read data source."},
      {"not xml", {http_reply("404 Not Found", "<html/>")}, "", "Failed to parse XML-RPC response."},
      {"redirection loop", loop_replies, "", "HTTP request to "},
  };
  for (const auto& row : table) {
    // The replies are laid out twice in sequence: the blocking call uses up the first half, the
    // asynchronous one the second. This holds only while the blocking call runs to its end first
    // and both take the same number of replies.
    std::vector<std::string> twice = row.replies;
    twice.insert(twice.end(), row.replies.begin(), row.replies.end());
    std::optional<FakeServer> server;
    if (!twice.empty()) server.emplace(twice);
    // A row without replies has no server, so it must name its own URI. Both calls use the same
    // URI, which lets texts that contain the port be compared.
    const std::string uri = row.uri.empty() ? server->uri() : row.uri;
    auto blocking = call(uri, "getPid", {}, 10s);
    Loop loop(1);
    auto seen = std::make_shared<Seen>();
    async_call(loop.io(), uri, "getPid", {}, 10s, record(seen));
    auto result = wait(seen);
    ASSERT_FALSE(result) << row.name;
    ASSERT_FALSE(blocking) << row.name;
    EXPECT_TRUE(result.error().text().starts_with(row.expected_start)) << row.name << ": " << result.error().text();
    // The chain covers the causes beneath the error as well, not only its top text.
    EXPECT_EQ(result.error().chain(), blocking.error().chain()) << row.name;
    EXPECT_EQ(result.error().kind(), blocking.error().kind()) << row.name;
  }
}

TEST(AsyncCall, FollowsRedirections) {
  Loop loop(2);
  // Created first because its address goes into the second redirection. The route is /start, then
  // /moved on the same server through a relative location, then /final on this one through an
  // absolute location.
  FakeServer target({http_reply("200 OK", kSeven)});
  FakeServer first({http_reply("301 Moved", "", "Location: /moved\r\n"),
                    http_reply("302 Found", "", "Location: " + target.uri("/final") + "\r\n")});
  auto seen = std::make_shared<Seen>();
  async_call(loop.io(), first.uri("/start"), "getPid", {Value("x")}, 10s, record(seen));
  auto result = wait(seen);
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(params_of(*result), Array{Value(std::int32_t{7})});
  auto hops = first.requests();
  ASSERT_EQ(hops.size(), 2u);
  EXPECT_TRUE(hops[1].starts_with("POST /moved HTTP/1.1\r\n"));
  // The method stays POST and the body is sent again in full on each hop, for 301 and 302 alike.
  EXPECT_EQ(body_of(hops[1]), write_call("getPid", {Value("x")}));
  EXPECT_TRUE(target.requests().at(0).starts_with("POST /final HTTP/1.1\r\n"));
}

TEST(AsyncCall, ReadsTheFinalReplyAfterInterimOnes) {
  Loop loop(1);
  // All three heads arrive as one reply, so the reader has to go past 100 and 103 and keep the
  // bytes that follow them.
  FakeServer server(
      {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </x>\r\n\r\n" + http_reply("200 OK", kSeven)});
  auto seen = std::make_shared<Seen>();
  async_call(loop.io(), server.uri(), "getPid", {}, 10s, record(seen));
  auto result = wait(seen);
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(params_of(*result), Array{Value(std::int32_t{7})});
}

// Nothing is sent: towards a closed port, a request that went out would fail with
// the refused connection instead.
TEST(AsyncCall, ATextXmlCannotCarryFailsTheCallBeforeAnythingIsSent) {
  const std::string uri = "http://127.0.0.1:" + std::to_string(graph::test::refusing_port()) + "/";
  const std::string expected =
      "Client error: Failed to serialize parameters: XML 1.0 cannot carry this text: character U+0001 at index 1";
  // The bad character sits in a nested array, so the check has to reach inside values. The
  // reported index counts within the text: "a" is 0 and U+0001 is 1.
  const Array params{Value("/caller"), Value(Array{Value("a\x01")})};
  Loop loop(1);
  auto seen = std::make_shared<Seen>();
  async_call(loop.io(), uri, "setParam", params, 10s, record(seen));
  auto result = wait(seen);
  EXPECT_EQ(failure_text(result), expected);
  EXPECT_EQ(failure_text(call(uri, "setParam", params)), expected);
  auto checked = ros_call(uri, "setParam", params);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().kind(), ErrorKind::client_error);
  EXPECT_EQ(checked.error().text(), expected);
  // The method name is checked too and fails with the same wording, even with no parameters at
  // all.
  EXPECT_EQ(
      failure_text(call(uri, "a\x02", {})),
      "Client error: Failed to serialize parameters: XML 1.0 cannot carry this text: character U+0002 at index 1");
}

TEST(AsyncCall, DoneNeverRunsInsideTheCall) {
  asio::io_context io;  // nothing runs it until the test does
  auto seen = std::make_shared<Seen>();
  async_call(io, "localhost:11311", "getPid", {}, 1s, record(seen));
  // The malformed URI could be refused at once, yet the callback must wait for the context to run,
  // so a caller never meets it while still inside async_call.
  EXPECT_EQ(seen->calls, 0);
  // Returns once the context has no work left, so the count after it is final.
  io.run();
  EXPECT_EQ(seen->calls, 1);
  EXPECT_TRUE(failure_text(wait(seen)).starts_with("HTTP request to localhost:11311 failed: Malformed URI"));
}

TEST(AsyncCall, AStoppedLoopDropsTheCall) {
  SilentServer server;
  auto seen = std::make_shared<Seen>();
  // Watches the object without owning it; apart from the test's own pointer, only the callback
  // keeps it alive.
  std::weak_ptr<Seen> held = seen;
  {
    auto loop = std::make_unique<Loop>(2);
    async_call(loop->io(), server.uri(), "getPid", {}, 60s, record(seen));
    // Under way once its connection comes.
    boost::asio::ip::tcp::socket accepted(server.context());
    server.accept(accepted);
    loop->stop();
    // Destroying the context destroys the handlers still pending in it, and with them the
    // callback.
    loop.reset();
  }
  EXPECT_EQ(seen->calls, 0);
  // Gives up the test's own reference, so whatever still keeps the object alive must be the call.
  // The count above has to be read before this.
  seen.reset();
  EXPECT_TRUE(held.expired()) << "the dropped call still holds its callback";
}

// Silent servers hold some calls until their limit; the answered ones finish first,
// on a single loop thread.
TEST(AsyncCall, ManyCallsAtOnceDoNotWaitForEachOther) {
  constexpr int kAnswered = 12;
  constexpr int kSilent = 12;
  Loop loop(1);
  SilentServer silent;
  std::vector<std::unique_ptr<FakeServer>> servers;
  // Each server answers with its own number, so a reply delivered to the wrong call is noticed.
  for (int i = 0; i < kAnswered; ++i)
    servers.push_back(std::make_unique<FakeServer>(std::vector<std::string>{
        http_reply("200 OK", "<?xml version=\"1.0\"?><methodResponse><params><param><value><i4>" + std::to_string(i) +
                                 "</i4></value></param></params></methodResponse>")}));
  std::vector<std::shared_ptr<Seen>> held(kSilent), answered(kAnswered);
  for (auto& seen : held) {
    seen = std::make_shared<Seen>();
    // The silent calls start first and occupy the loop before any answered one. Their 3 s is also
    // the time the answered calls have: all twelve must finish before it runs out, or the check
    // for zero runs below fails.
    async_call(loop.io(), silent.uri(), "getPid", {}, 3s, record(seen));
  }
  for (int i = 0; i < kAnswered; ++i) {
    answered[i] = std::make_shared<Seen>();
    async_call(loop.io(), servers[i]->uri(), "getPid", {Value(std::int32_t{i})}, 60s, record(answered[i]));
  }
  for (int i = 0; i < kAnswered; ++i) {
    auto result = wait(answered[i]);
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(params_of(*result), Array{Value(std::int32_t{i})});
    // The request must have reached the matching server too, with the same number inside.
    EXPECT_EQ(body_of(servers[i]->requests().at(0)), write_call("getPid", {Value(std::int32_t{i})}));
  }
  for (const auto& seen : held) EXPECT_EQ(seen->calls, 0) << "a silent call ended before the answered ones";
  for (const auto& seen : held)
    EXPECT_EQ(failure_text(wait(seen)),
              "HTTP request to " + silent.uri() + " failed: no complete reply within 3000 ms");
}

// Each call holds one socket and nothing else: a pending call adds one descriptor.
TEST(AsyncCall, APendingCallHoldsOneDescriptor) {
  // Paths with drive letters: a Windows program, whose /proc listing (through an
  // emulator's drive mapping) is not its own and changes under it.
  if (!std::filesystem::exists("/proc/self/fd") || std::filesystem::current_path().has_root_name())
    GTEST_SKIP() << "no descriptor list of this process on this system";
  const auto descriptors = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
  };
  constexpr int kCalls = 5;
  Loop loop(2);
  SilentServer server;
  // The loop's own descriptors (its reactor) come with its first socket.
  auto first = std::make_shared<Seen>();
  async_call(loop.io(), server.uri(), "getPid", {}, 100ms, record(first));
  (void)wait(first);  // only that the call is over matters here, not how it ended
  {
    // Its socket is gone once the server's end of it reads the end of the stream.
    boost::asio::ip::tcp::socket peer(server.context());
    server.accept(peer);
    std::string rest(1 << 20, '\0');
    const auto end = graph::test::socket_reader_detail::read_exactly(server.context(), peer, rest.data(), rest.size(),
                                                                     std::chrono::steady_clock::now() + 30s);
    ASSERT_FALSE(end);
    ASSERT_EQ(end.error().text(), graph::msgs::kShortBuffer) << "the first call's socket stayed open";
  }
  {
    // A listing that is not this process's own (as under an emulator) does not show one
    // more socket as one more descriptor: nothing can be counted there.
    const auto without = descriptors();
    boost::asio::ip::tcp::socket probe(loop.io());
    boost::system::error_code ec;
    probe.open(boost::asio::ip::tcp::v4(), ec);
    if (ec || descriptors() != without + 1) GTEST_SKIP() << "this system's descriptor list is not the process's own";
  }
  const auto before = descriptors();
  std::vector<std::shared_ptr<Seen>> seen(kCalls);
  for (auto& s : seen) {
    s = std::make_shared<Seen>();
    async_call(loop.io(), server.uri(), "getPid", {}, 2s, record(s));
  }
  // Each call opens its socket on the loop, well within the calls' 2 s.
  EXPECT_TRUE(graph::test::eventually([&] { return descriptors() == before + kCalls; }, 1500ms))
      << descriptors() - before << " descriptors for " << kCalls << " calls";
  for (auto& s : seen) (void)wait(s);  // the silent server lets them all time out
  EXPECT_TRUE(graph::test::eventually([&] { return descriptors() == before; }))
      << descriptors() - before << " descriptors left";
}

}  // namespace
}  // namespace graph::xmlrpc

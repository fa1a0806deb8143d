/*
 * Checks http_post against canned replies on loopback: the exact request it writes, which replies
 * it can read, how it follows redirections and what its errors say. A test gives a fake server one
 * reply for each connection it expects, makes the call, then compares the returned body or error
 * and the requests the server kept. The number of replies must match the connections really made,
 * because the fake server's destructor waits until all have been sent.
 */
#include "graph/xmlrpc/http_client.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loopback.hpp"
#include "tests/xmlrpc/fake_http_server.hpp"

namespace graph::xmlrpc {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using graph::test::http_reply;
using test::FakeServer;

const std::string kBody = "<?xml version=\"1.0\"?><methodResponse><params/></methodResponse>\n";

TEST(HttpPost, SendsThePostAndReadsTheBody) {
  FakeServer server({http_reply("200 OK", kBody)});
  auto body = http_post(server.uri("/RPC2"), "<call/>");
  ASSERT_TRUE(body) << body.error().text();
  EXPECT_EQ(*body, kBody);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string& request = requests[0];
  EXPECT_TRUE(request.starts_with("POST /RPC2 HTTP/1.1\r\n")) << request;
  // The Host header carries the port as well, since it is not the default one for HTTP.
  EXPECT_NE(request.find("Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n"), std::string::npos);
  EXPECT_NE(request.find("Content-Type: text/xml\r\n"), std::string::npos);
  // "<call/>" is 7 bytes long.
  EXPECT_NE(request.find("Content-Length: 7\r\n"), std::string::npos);
  EXPECT_TRUE(request.ends_with("\r\n\r\n<call/>")) << request;
}

TEST(HttpPost, UsesSlashForAUriWithoutPath) {
  FakeServer server({http_reply("200 OK", kBody)});
  auto uri = server.uri("");
  ASSERT_TRUE(http_post(uri, "x"));
  // A request line can't have an empty target, so a missing path is sent as "/".
  EXPECT_TRUE(server.requests().at(0).starts_with("POST / HTTP/1.1\r\n"));
}

TEST(HttpPost, ReadsTheBodyWhateverTheStatus) {
  const std::string html = "<html><body>Not Found</body></html>";
  // The raw bytes the server sends, and the body the client must return for them.
  struct Row {
    std::string wire;
    std::string body;
  };
  // The status never makes the call fail, only the framing decides where the body ends. In the
  // chunked row the sizes 5 and 6 cover "Hello" and " World", and the chunk of size 0 ends the
  // body.
  const Row table[] = {
      {http_reply("500 Internal Server Error", kBody), kBody},
      {http_reply("404 Not Found", html), html},
      // A 3xx without Location is a final reply like any other.
      {http_reply("302 Found", html), html},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nHello\r\n6\r\n World\r\n0\r\n\r\n", "Hello World"},
      // Without Content-Length the body runs to the end of the connection.
      {"HTTP/1.1 200 OK\r\n\r\nto the end", "to the end"},
      // Interim replies come before the final one and are passed over.
      {"HTTP/1.1 100 Continue\r\n\r\n" + http_reply("200 OK", kBody), kBody},
      {"HTTP/1.1 100 Continue\r\nX-Note: a\r\n\r\nHTTP/1.1 102 Processing\r\n\r\n" +
           http_reply("500 Internal Server Error", kBody),
       kBody},
      {"HTTP/1.1 100 Continue\r\n\r\n" + http_reply("404 Not Found", html), html},
      // A switch of protocol was never asked for: it is final, and nothing HTTP follows.
      {"HTTP/1.1 101 Switching Protocols\r\n\r\n" + http_reply("200 OK", kBody), ""},
  };
  for (const auto& row : table) {
    FakeServer server({row.wire});
    auto body = http_post(server.uri(), "x");
    ASSERT_TRUE(body) << row.wire << ": " << body.error().text();
    EXPECT_EQ(*body, row.body) << row.wire;
  }
}

TEST(HttpPost, BrokenRepliesCannotBeRead) {
  // Here the end of the connection is an error, because the reply had promised more: 100 bytes
  // with 5 sent, or a chunk of 5 with only "Hel" in it. All four rows give the same text.
  const std::string table[] = {
      "",                                                     // closed before any byte
      "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort",  // closed early
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nHel",
      "not http at all\r\n\r\n",
  };
  for (const auto& wire : table) {
    FakeServer server({wire});
    auto body = http_post(server.uri(), "x");
    ASSERT_FALSE(body) << wire;
    EXPECT_EQ(body.error().text(), "Failed to read data source.") << wire;
  }
}

TEST(HttpPost, RefusesABodyOverTheCap) {
  // Sent whole: a reply cut short fails too, and would hide a cap that is not applied.
  FakeServer server({http_reply("200 OK", std::string(kMaxReplyBody + 1, 'x'))});
  auto body = http_post(server.uri(), "x");
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().text(), "Failed to read data source.");
}

TEST(HttpPost, FollowsRedirectionsWithTheSameRequest) {
  // Made first because its URI, with the port it got, goes into the second Location header below.
  FakeServer target({http_reply("200 OK", kBody)});
  // First hop: a path on the same server; second hop: an absolute URI elsewhere.
  FakeServer first({http_reply("301 Moved", "", "Location: /moved\r\n"),
                    http_reply("302 Found", "", "Location: " + target.uri("/final") + "\r\n")});
  auto body = http_post(first.uri("/start"), "<call/>");
  ASSERT_TRUE(body) << body.error().text();
  EXPECT_EQ(*body, kBody);
  auto hops = first.requests();
  ASSERT_EQ(hops.size(), 2u);
  EXPECT_TRUE(hops[0].starts_with("POST /start HTTP/1.1\r\n"));
  EXPECT_TRUE(hops[1].starts_with("POST /moved HTTP/1.1\r\n"));
  // The method and body must survive a 301 or 302. Many HTTP clients turn such a POST into a GET
  // without a body.
  EXPECT_TRUE(hops[1].ends_with("<call/>"));
  auto last = target.requests();
  ASSERT_EQ(last.size(), 1u);
  EXPECT_TRUE(last[0].starts_with("POST /final HTTP/1.1\r\n"));
  EXPECT_TRUE(last[0].ends_with("<call/>"));
}

TEST(HttpPost, StopsARedirectionLoop) {
  // One reply for the first request and one for each redirection allowed. With the 10 named in the
  // error text that makes 11 requests, and the redirection in the eleventh reply is the one that
  // is not followed.
  std::vector<std::string> loop(kMaxRedirects + 1, http_reply("302 Found", "", "Location: /again\r\n"));
  FakeServer server(loop);
  auto body = http_post(server.uri("/"), "x");
  ASSERT_FALSE(body);
  // The error names the URI the caller gave, and the last Location as it was received.
  EXPECT_EQ(body.error().text(),
            "HTTP request to " + server.uri("/") + " failed: redirected more than 10 times, last to /again");
  EXPECT_EQ(server.requests().size(), static_cast<std::size_t>(kMaxRedirects + 1));
}

TEST(HttpPost, NamesTheRequestWhenTheConnectionFails) {
  const unsigned short port = graph::test::refusing_port();
  const std::string uri = "http://127.0.0.1:" + std::to_string(port) + "/";
  auto body = http_post(uri, "x");
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().kind(), ErrorKind::io);
  // Only the start is compared, as the reason after it comes from the system.
  EXPECT_TRUE(body.error().text().starts_with("HTTP request to " + uri + " failed: ")) << body.error().text();

  // There is no scheme in front of the host, so the call fails on the URI itself, yet with the
  // same prefix that names the request.
  auto malformed = http_post("localhost:11311", "x");
  ASSERT_FALSE(malformed);
  EXPECT_TRUE(malformed.error().text().starts_with("HTTP request to localhost:11311 failed: Malformed URI"))
      << malformed.error().text();
}

TEST(HttpPost, CallsFromManyThreadsDoNotDisturbEachOther) {
  constexpr int kThreads = 8;
  std::vector<std::unique_ptr<FakeServer>> servers;
  for (int i = 0; i < kThreads; ++i)
    servers.push_back(
        std::make_unique<FakeServer>(std::vector<std::string>{http_reply("200 OK", "reply " + std::to_string(i))}));
  std::vector<std::string> bodies(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      // Each thread has its own server and its own element of bodies, so no lock is needed. Thread
      // 3 must get "reply 3", and its server must have seen "call 3".
      auto body = http_post(servers[i]->uri(), "call " + std::to_string(i));
      // An error's text is stored in place of the body, so a failed comparison shows the reason.
      bodies[i] = body ? *body : body.error().text();
    });
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(bodies[i], "reply " + std::to_string(i));
    EXPECT_TRUE(servers[i]->requests().at(0).ends_with("call " + std::to_string(i)));
  }
}

}  // namespace
}  // namespace graph::xmlrpc

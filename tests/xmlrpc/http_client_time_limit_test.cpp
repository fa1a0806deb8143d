/*
 * Checks the time limit of http_post from both sides: a server that never answers makes the call
 * fail with a text that names the limit, and one that answers in time is read as usual.
 */
#include "graph/xmlrpc/http_client.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/support/loopback.hpp"
#include "tests/xmlrpc/fake_http_server.hpp"

namespace graph::xmlrpc {
namespace {

using namespace std::chrono_literals;

const std::string kBody = "<?xml version=\"1.0\"?><methodResponse><params/></methodResponse>\n";

// Listens on loopback and never accepts: a client connects and then waits for a reply
// that never comes.
using SilentServer = graph::test::LoopbackListener;

TEST(HttpPostTimeLimit, ASilentServerFailsTheCallWhenTheLimitRunsOut) {
  SilentServer server;
  const auto start = std::chrono::steady_clock::now();
  auto body = http_post(server.uri(), "x", 300ms);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().text(), "HTTP request to " + server.uri() + " failed: no complete reply within 300 ms");
  // Only the lower bound is checked, since a busy machine may take longer. A steady clock is not
  // moved by changes of the system time.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
}

TEST(HttpPostTimeLimit, AnAnsweringServerIsReadAsWithoutALimit) {
  test::FakeServer server({graph::test::http_reply("200 OK", kBody)});
  auto body = http_post(server.uri(), "x", 10s);
  ASSERT_TRUE(body) << body.error().text();
  EXPECT_EQ(*body, kBody);
}

}  // namespace
}  // namespace graph::xmlrpc

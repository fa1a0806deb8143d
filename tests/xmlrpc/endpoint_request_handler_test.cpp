/*
 * Feeds XML-RPC request bodies to a RequestHandler on top of real Methods and a fake node, and
 * checks the HTTP status, content type and body that come back. A body that is no valid call gives
 * 400, an exception from the node gives 500, and a method's own reply travels with 200 even when
 * it reports a failure. The last test checks the date text for HTTP headers on its own.
 */
#include "graph/xmlrpc/endpoint/request_handler.hpp"

#include <chrono>

#include <gtest/gtest.h>

#include "graph/xmlrpc/endpoint/http_date.hpp"
#include "tests/support/fake_node.hpp"

namespace graph::xmlrpc::endpoint {
namespace {

using graph::test::FakeNode;

constexpr std::string_view kInternalErrorHtml =
    "<h1>Internal Server Error</h1><p>An internal error has occurred on the server.</p>";

class RequestHandlerTest : public ::testing::Test {
 protected:
  FakeNode node;
  // Each member uses the one above it, so the order of declaration matters. The stop callback
  // succeeds every time, so a well-formed shutdown is accepted.
  Methods methods{MethodSettings{"node-host", "http://master:11311/"}, node, [] { return Status{}; }};
  RequestHandler handler{methods};

  // Handles a body whose reply must come inline, exactly once.
  Reply handle(std::string_view body) {
    std::vector<Reply> replies;
    handler.handle(body, [&replies](Reply reply) { replies.push_back(std::move(reply)); });
    EXPECT_EQ(replies.size(), 1u) << body;
    // Status 0 is no HTTP status, so a missing reply also fails the caller's checks without
    // reading an empty vector.
    return replies.empty() ? Reply{0, "", "no reply"} : replies.front();
  }
};

TEST_F(RequestHandlerTest, MalformedBodiesGetBadRequestWithEmptyBody) {
  // The last two are well-formed XML: one is a response instead of a call, the other spells a
  // boolean "true" where XML-RPC allows only 0 or 1.
  for (std::string_view body : {"", "not xml", "<?xml version=\"1.0\"?><methodResponse><params/></methodResponse>",
                                "<methodCall><methodName>getPid</methodName><params><param><value><boolean>true"
                                "</boolean></value></param></params></methodCall>"}) {
    Reply reply = handle(body);
    EXPECT_EQ(reply.status, 400u) << body;
    EXPECT_EQ(reply.body, "") << body;
  }
}

TEST_F(RequestHandlerTest, CallGetsMethodResponse) {
  // A value without a type element is a string in XML-RPC, so the caller arrives as "/rosnode".
  Reply reply = handle(
      "<?xml version=\"1.0\"?><methodCall><methodName>getMasterUri</methodName>"
      "<params><param><value>/rosnode</value></param></params></methodCall>");
  EXPECT_EQ(reply.status, 200u);
  EXPECT_EQ(reply.content_type, "text/xml");
  // Compared byte for byte, which pins the i4 tag for integers, the explicit string tags and the
  // closing newline.
  EXPECT_EQ(reply.body,
            "<?xml version=\"1.0\"?><methodResponse><params><param><value><array><data>"
            "<value><i4>1</i4></value><value><string>Master URI</string></value>"
            "<value><string>http://master:11311/</string></value>"
            "</data></array></value></param></params></methodResponse>\n");
}

TEST_F(RequestHandlerTest, CallWithoutParamsIsACall) {
  Reply reply = handle("<methodCall><methodName>paramUpdate</methodName></methodCall>");
  EXPECT_EQ(reply.status, 200u);
  EXPECT_NE(reply.body.find("Parameter updated"), std::string::npos);
}

TEST_F(RequestHandlerTest, FaultInTheNodeGivesInternalError) {
  node.throws = true;
  Reply reply = handle("<methodCall><methodName>getSubscriptions</methodName></methodCall>");
  EXPECT_EQ(reply.status, 500u);
  EXPECT_EQ(reply.content_type, "text/html; charset=utf-8");
  // The page is fixed text, so nothing of the exception's message reaches the peer.
  EXPECT_EQ(reply.body, kInternalErrorHtml);
}

TEST_F(RequestHandlerTest, PublisherUpdateReplyComesOnceTheNodeIsDone) {
  node.hold = true;
  std::vector<Reply> replies;
  handler.handle(
      "<methodCall><methodName>publisherUpdate</methodName><params><param><value>/m</value></param>"
      "<param><value>/chatter</value></param><param><value><array><data/></array></value></param>"
      "</params></methodCall>",
      [&replies](Reply reply) { replies.push_back(std::move(reply)); });
  EXPECT_TRUE(replies.empty());
  // The reply must have come by the time this returns, as the next line reads it at once.
  node.release_held("gone");
  ASSERT_EQ(replies.size(), 1u);
  // The failure belongs to the method's reply, not to HTTP, hence 200.
  EXPECT_EQ(replies[0].status, 200u);
  EXPECT_NE(replies[0].body.find("<string>Failed to handle publishers: gone</string>"), std::string::npos)
      << replies[0].body;
  EXPECT_FALSE(replies[0].stop_taken);
}

TEST_F(RequestHandlerTest, AcceptedShutdownIsMarked) {
  Reply reply = handle(
      "<methodCall><methodName>shutdown</methodName><params><param><value>/r</value></param>"
      "<param><value>bye</value></param></params></methodCall>");
  EXPECT_EQ(reply.status, 200u);
  EXPECT_TRUE(reply.stop_taken);
  // Without arguments the shutdown is refused, so the mark must stay off.
  EXPECT_FALSE(handle("<methodCall><methodName>shutdown</methodName></methodCall>").stop_taken);
}

TEST(HttpDate, IsImfFixdate) {
  using namespace std::chrono;
  // The 900 ms must be cut off, not rounded up: the text says 37 seconds, not 38.
  const auto when = sys_days{year{1994} / November / 6} + hours{8} + minutes{49} + seconds{37} + milliseconds{900};
  EXPECT_EQ(http_date(when), "Sun, 06 Nov 1994 08:49:37 GMT");
  // A bare date means midnight, and the day keeps its leading zero.
  EXPECT_EQ(http_date(sys_days{year{2027} / January / 1}), "Fri, 01 Jan 2027 00:00:00 GMT");
}

}  // namespace
}  // namespace graph::xmlrpc::endpoint

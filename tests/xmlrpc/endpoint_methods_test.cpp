/*
 * Drives Methods by name with parameter arrays and checks the replies, with a fake node behind it
 * and a stop callback that counts its runs. One table covers calls that are answered inline and
 * must neither stop the server nor hand the node a publisher list. Separate tests cover accepted
 * publisher lists, whose replies wait for the node's completion, and shutdown, whose reply depends
 * on what the stop callback returns. Replies arrive through callbacks, so the tests collect them
 * in vectors and can tell a missing or repeated reply from a wrong one.
 */
#include "graph/xmlrpc/endpoint/methods.hpp"

#include <gtest/gtest.h>

#include "graph/os/platform.hpp"
#include "graph/xmlrpc/value_text.hpp"
#include "tests/support/fake_node.hpp"

namespace graph::xmlrpc::endpoint {
namespace {

using graph::test::FakeNode;

// Each reply is an array of code, text and value: 1 for success, -1 for a call refused as wrong, 0
// for one that was understood but failed. The value defaults to 0 for methods with nothing to
// return, as in [1, "Parameter updated", 0].
Value ok(const char* text, Value value = Value(0)) { return Array{Value(1), Value(text), std::move(value)}; }
Value err(const char* text) { return Array{Value(-1), Value(text), Value(0)}; }
Value failure(const char* text) { return Array{Value(0), Value(text), Value(0)}; }

// The host must match the fixture's MethodSettings and the port the one the fake node gives for
// /rosout, or the requestTopic rows fail.
const Value kTcprosReply = ok("Chosen protocol", Array{Value("TCPROS"), Value("node-host"), Value(40123)});
const Array kTcprosEntry = Array{Value("TCPROS")};
// Carries a parameter after its name, so a row using it shows that an unsupported entry is passed
// over whatever follows the name.
const Array kUdprosEntry = Array{Value("UDPROS"), Value("x")};

// One inline call and its whole expected reply; `what` only names the row when it fails.
struct Case {
  const char* what;
  const char* method;
  Array params;
  Value expected;
};

class MethodsTest : public ::testing::Test {
 protected:
  // Runs a call whose reply must come inline, exactly once.
  MethodReply reply_of(std::string_view method, const Array& params) {
    // A vector rather than one reply, so a second reply is noticed too. The callback refers to
    // this local, so calls whose reply is held back must not go through here.
    std::vector<MethodReply> replies;
    methods.call(method, params, [&replies](MethodReply reply) { replies.push_back(std::move(reply)); });
    EXPECT_EQ(replies.size(), 1u) << method;
    // EXPECT_EQ does not leave the function, and front() of an empty vector is undefined, so a
    // placeholder lets the caller's own comparison fail instead.
    return replies.empty() ? MethodReply{Value("no reply")} : replies.front();
  }
  Value call(std::string_view method, const Array& params) { return reply_of(method, params).value; }

  // Declared before `methods`, which is handed the node: members are built in this order and
  // destroyed in reverse, so the node outlives its user.
  FakeNode node;
  int stop_calls = 0;
  // Success by default. The stop callback reads it when it runs, so a test may still set it after
  // the fixture is built.
  Status stop_result;
  Methods methods{MethodSettings{"node-host", "http://master:11311/"}, node, [this] {
                    ++stop_calls;
                    return stop_result;
                  }};
};

TEST_F(MethodsTest, RepliesByTable) {
  const std::vector<Case> cases = {
      {"bus stats", "getBusStats", {}, failure("Method not implemented")},
      {"bus info", "getBusInfo", {Value("/rosnode")}, failure("Method not implemented")},
      {"master uri", "getMasterUri", {Value("/x")}, ok("Master URI", "http://master:11311/")},
      {"master uri without caller", "getMasterUri", {}, ok("Master URI", "http://master:11311/")},
      {"pid", "getPid", {Value("/x")}, ok("PID", static_cast<std::int32_t>(os::process_id()))},
      {"pid lower-case", "getpid", {Value("/x")}, err("Bad method requested")},
      {"unknown", "noSuchMethod", {}, err("Bad method requested")},
      {"subscriptions",
       "getSubscriptions",
       {Value("/x")},
       ok("List of subscriptions", Array{Array{Value("/chatter"), Value("std_msgs/String")}})},
      {"publications",
       "getPublications",
       {Value("/x")},
       ok("List of publications", Array{Array{Value("/rosout"), Value("rosgraph_msgs/Log")}})},
      {"param update", "paramUpdate", {Value("/x"), Value("/p"), Value(3)}, ok("Parameter updated")},
      {"param update, no args", "paramUpdate", {}, ok("Parameter updated")},

      {"request topic", "requestTopic", {Value("/x"), Value("/rosout"), Array{kTcprosEntry}}, kTcprosReply},
      {"request topic, TCPROS second",
       "requestTopic",
       {Value("/x"), Value("/rosout"), Array{kUdprosEntry, Array{Value("TCPROS"), Value(1)}}},
       kTcprosReply},
      {"request topic, odd entries skipped",
       "requestTopic",
       {Value("/x"), Value("/rosout"), Array{Value("TCPROS"), Array{}, Array{Value(1)}, kTcprosEntry}},
       kTcprosReply},
      {"request topic, case matters",
       "requestTopic",
       {Value("/x"), Value("/rosout"), Array{Array{Value("tcpros")}}},
       failure("No matching protocols available")},
      {"request topic, no TCPROS",
       "requestTopic",
       {Value("/x"), Value("/rosout"), Array{kUdprosEntry}},
       failure("No matching protocols available")},
      {"request topic, empty protocols",
       "requestTopic",
       {Value("/x"), Value("/rosout"), Array{}},
       failure("No matching protocols available")},
      {"request topic, not published",
       "requestTopic",
       {Value("/x"), Value("/chatter"), Array{kTcprosEntry}},
       err("Requested topic not published by node")},
      {"request topic, protocols a string",
       "requestTopic",
       {Value("/x"), Value("/rosout"), Value("TCPROS")},
       err("Protocols need to be provided as [ [String, XmlRpcLegalValue] ]")},
      {"request topic, no protocols",
       "requestTopic",
       {Value("/x"), Value("/rosout")},
       err("Missing argument 'protocols'")},
      {"request topic, topic not a string",
       "requestTopic",
       {Value("/x"), Value(5), Array{kTcprosEntry}},
       err("Missing argument 'topic'")},
      {"request topic, no topic", "requestTopic", {Value("/x")}, err("Missing argument 'topic'")},
      {"request topic, nothing", "requestTopic", {}, err("Missing argument 'caller_id'")},
      {"request topic, opened array",
       "requestTopic",
       {Array{Value("/x"), Value("/rosout"), Array{kTcprosEntry}}},
       kTcprosReply},
      {"request topic, any caller kind",
       "requestTopic",
       {Value(7), Value("/rosout"), Array{kTcprosEntry}},
       kTcprosReply},

      {"publisher update, bad element",
       "publisherUpdate",
       {Value("/master"), Value("/chatter"), Array{Value("http://a:1/"), Value(2)}},
       err("Publishers need to be strings")},
      {"publisher update, list a string",
       "publisherUpdate",
       {Value("/master"), Value("/chatter"), Value("u")},
       err("Missing argument 'publishers'")},
      {"publisher update, no list",
       "publisherUpdate",
       {Value("/master"), Value("/chatter")},
       err("Missing argument 'publishers'")},
      {"publisher update, topic not a string",
       "publisherUpdate",
       {Value("/master"), Array{}, Array{}},
       err("Missing argument 'topic'")},
      {"publisher update, nothing", "publisherUpdate", {}, err("Missing argument 'caller_id'")},
      {"publisher update, array of something else",
       "publisherUpdate",
       {Array{Value("http://a:1/")}, Value("/chatter"), Array{}},
       err("Missing argument 'topic'")},
      {"publisher update, empty first array",
       "publisherUpdate",
       {Array{}, Value("/chatter"), Array{}},
       err("Missing argument 'caller_id'")},

      {"shutdown, no args", "shutdown", {}, err("Missing argument 'caller_id'")},
      {"shutdown, caller only", "shutdown", {Value("/rosnode")}, err("Missing argument 'message'")},
      {"shutdown, message not a string", "shutdown", {Value("/rosnode"), Value(1)}, err("Missing argument 'message'")},
  };
  for (const Case& c : cases) {
    const MethodReply reply = reply_of(c.method, c.params);
    EXPECT_EQ(reply.value, c.expected) << c.what << ": got " << render(reply.value);
    EXPECT_FALSE(reply.stop_taken) << c.what;
  }
  // The counter and the node are shared by all rows, so one check after the loop covers the whole
  // table. A row with an acceptable shutdown or publisherUpdate would break it and belongs in a
  // test of its own.
  EXPECT_EQ(stop_calls, 0) << "a refused shutdown must not stop the server";
  EXPECT_TRUE(node.applied.empty()) << "a refused publisherUpdate must not reach the node";
}

TEST_F(MethodsTest, PublisherUpdateHandsListOverInOrder) {
  const Array uris{Value("http://b:2/"), Value("http://a:1/")};
  // The same three arguments, once as separate parameters and once wrapped in a single array; both
  // forms must reach the node alike.
  for (const Array& params :
       {Array{Value("/master"), Value("/chatter"), uris}, Array{Array{Value("/master"), Value("/chatter"), uris}}}) {
    EXPECT_EQ(call("publisherUpdate", params), ok("Publishers updated"));
  }
  // Without this count, the loop below would pass on an empty list.
  ASSERT_EQ(node.applied.size(), 2u);
  for (const auto& [topic, list] : node.applied) {
    EXPECT_EQ(topic, "/chatter");
    // The addresses are deliberately not in alphabetical order, so sorting them on the way would
    // show.
    EXPECT_EQ(list, (std::vector<std::string>{"http://b:2/", "http://a:1/"}));
  }
}

TEST_F(MethodsTest, PublisherUpdateReportsNodeFailure) {
  // A failure in the node gives code 0, not -1, since the call itself was in order; the node's
  // reason is appended to the fixed text. The empty publisher list is a valid argument.
  node.apply_failure = "no such luck";
  EXPECT_EQ(call("publisherUpdate", {Value("/m"), Value("/chatter"), Array{}}),
            failure("Failed to handle publishers: no such luck"));
}

TEST_F(MethodsTest, PublisherUpdateRepliesWhenTheNodeIsDone) {
  node.hold = true;
  std::vector<Value> replies;
  auto keep = [&replies](MethodReply reply) { replies.push_back(std::move(reply.value)); };
  // Calls Methods directly because reply_of demands an inline reply. `replies` has to live until
  // both completions below have run.
  methods.call("publisherUpdate", {Value("/m"), Value("/chatter"), Array{Value("http://a:1/")}}, keep);
  methods.call("publisherUpdate", {Value("/m"), Value("/other"), Array{}}, keep);
  EXPECT_TRUE(replies.empty()) << "replied before the node had applied the list";
  // Must stop the test on failure, as the next lines index both held completions.
  ASSERT_EQ(node.held_count(), 2u);
  // Answered in the order the node finishes, each with its own outcome.
  PublishersApplied second = std::move(node.held[1]);
  PublishersApplied first = std::move(node.held[0]);
  // Finishing the second call first shows that each completion stays tied to its own call: the
  // refusal arrives before the success.
  second(graph::test::FakeNode::outcome("refused"));
  first(Status());
  EXPECT_EQ(replies, (std::vector<Value>{failure("Failed to handle publishers: refused"), ok("Publishers updated")}));
}

TEST_F(MethodsTest, ShutdownHandsStopOver) {
  // Only the caller and the message are required; the third argument is ignored rather than
  // refused.
  const MethodReply reply = reply_of("shutdown", {Value("/rosnode"), Value("user request"), Value("extra")});
  EXPECT_EQ(reply.value, ok("Shutdown"));
  EXPECT_TRUE(reply.stop_taken);
  EXPECT_EQ(stop_calls, 1);
}

TEST_F(MethodsTest, ShutdownAfterLoopEndedFails) {
  // The callback still runs once, but its failure turns the reply into code 0 and leaves
  // stop_taken false. The flag therefore tells whether the stop was accepted, not whether it was
  // tried.
  stop_result = fail(ErrorKind::internal, "already stopped");
  const MethodReply reply = reply_of("shutdown", {Array{Value("/rosnode"), Value("again")}});
  EXPECT_EQ(reply.value, failure("Failed to shut down"));
  EXPECT_FALSE(reply.stop_taken);
  EXPECT_EQ(stop_calls, 1);
}

TEST_F(MethodsTest, EmptySnapshotsGiveEmptyArrays) {
  node.subs.clear();
  node.pubs.clear();
  // With nothing to list, the value must be an empty array, not the 0 used by replies that carry
  // no value.
  EXPECT_EQ(call("getSubscriptions", {}), ok("List of subscriptions", Array{}));
  EXPECT_EQ(call("getPublications", {}), ok("List of publications", Array{}));
}

}  // namespace
}  // namespace graph::xmlrpc::endpoint

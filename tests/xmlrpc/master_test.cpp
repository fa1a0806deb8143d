/*
 * Checks the calls Master sends and how it turns the reply [code, statusMessage, value] into a
 * result or an error. Each test loads a fake server with one reply per call, in the order of the
 * calls, and then compares request bodies byte for byte with XML built by the helpers. Code -1 and
 * failures to reach or read the server come out as client errors; code 0, unknown codes and values
 * of the wrong shape come out as server errors.
 */
#include "graph/xmlrpc/master.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/xmlrpc/fake_http_server.hpp"

namespace graph::xmlrpc {
namespace {

using graph::test::http_reply;
using test::body_of;
using test::FakeServer;

// Only sent as text in the register and unregister calls; the tests never connect to it.
constexpr const char* kApi = "http://localhost:4567/";

// A master reply [code, statusMessage, value] with the value's XML as given.
std::string ros_reply(int code, std::string_view message, std::string_view value_xml) {
  // The message is put in without escaping, so it must not contain characters that are special in
  // XML.
  return http_reply("200 OK",
                    "<?xml version=\"1.0\"?><methodResponse><params><param><value><array><data>"
                    "<value><i4>" +
                        std::to_string(code) + "</i4></value><value><string>" + std::string(message) +
                        "</string></value>" + std::string(value_xml) +
                        "</data></array></value></param></params></methodResponse>");
}

// The expected request in full, down to the newline at its end. Bodies are compared as text, so a
// change in how calls are laid out shows up here even if the XML means the same.
std::string call_body(std::string_view method, std::string_view params_xml) {
  return "<?xml version=\"1.0\"?><methodCall><methodName>" + std::string(method) + "</methodName><params>" +
         std::string(params_xml) + "</params></methodCall>\n";
}

std::string text_param(std::string_view text) {
  return "<param><value><string>" + std::string(text) + "</string></value></param>";
}

TEST(Master, RegisterSubscriberSendsCallerTopicTypeAndApi) {
  // The second URI has no type tag inside its value. XML-RPC takes such a value as a string, so
  // both must end up in the list.
  FakeServer server({ros_reply(1, "Subscribed to [/chatter]",
                               "<value><array><data><value><string>http://a:1/</string></value>"
                               "<value>http://b:2/</value></data></array></value>")});
  Master master(server.uri(), "/listener", kApi);
  auto publishers = master.register_subscriber("/chatter", "std_msgs/String");
  ASSERT_TRUE(publishers) << publishers.error().text();
  EXPECT_EQ(*publishers, (std::vector<std::string>{"http://a:1/", "http://b:2/"}));
  // The order of the arguments is part of the call: caller, topic, type and then the caller's own
  // API.
  EXPECT_EQ(body_of(server.requests().at(0)),
            call_body("registerSubscriber", text_param("/listener") + text_param("/chatter") +
                                                text_param("std_msgs/String") + text_param(kApi)));
}

TEST(Master, EveryCallSendsItsArguments) {
  // The replies are used up in this order by the five calls below, and each carries the kind of
  // value its call reads. A call can't be moved without its reply.
  FakeServer server({ros_reply(1, "", "<value><i4>0</i4></value>"), ros_reply(1, "", "<value><i4>1</i4></value>"),
                     ros_reply(1, "", "<value><array><data/></array></value>"),
                     ros_reply(1, "", "<value><boolean>1</boolean></value>"),
                     ros_reply(1, "", "<value><string>1</string></value>")});
  Master master(server.uri(), "/robot/listener", kApi);
  // The reply's value is 0, but its code is 1, and the code decides that the call succeeded.
  ASSERT_TRUE(master.set_param("/robot/listener/rate", Value(Array{Value(5), Value(2.5)})));
  auto removed = master.unregister_subscriber("/chatter");
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, 1);
  auto subscribers = master.register_publisher("/rosout", "rosgraph_msgs/Log");
  ASSERT_TRUE(subscribers);
  EXPECT_TRUE(subscribers->empty());
  auto flag = master.get_param("/use_sim_time");
  ASSERT_TRUE(flag);
  EXPECT_TRUE(*flag);
  auto unpublished = master.unregister_publisher("/rosout");
  ASSERT_TRUE(unpublished);
  // The count came as the string "1" and not as an integer, and is still read as the number 1.
  EXPECT_EQ(*unpublished, 1);

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 5u);
  const std::string caller = text_param("/robot/listener");
  // An integer is written as i4 and a fraction as double, each inside its own value element of the
  // array.
  EXPECT_EQ(body_of(requests[0]),
            call_body("setParam", caller + text_param("/robot/listener/rate") +
                                      "<param><value><array><data><value><i4>5</i4></value>"
                                      "<value><double>2.5</double></value></data></array></value></param>"));
  EXPECT_EQ(body_of(requests[1]),
            call_body("unregisterSubscriber", caller + text_param("/chatter") + text_param(kApi)));
  EXPECT_EQ(body_of(requests[2]),
            call_body("registerPublisher",
                      caller + text_param("/rosout") + text_param("rosgraph_msgs/Log") + text_param(kApi)));
  // The parameter calls carry no API address, unlike the register and unregister calls around
  // them.
  EXPECT_EQ(body_of(requests[3]), call_body("getParam", caller + text_param("/use_sim_time")));
  EXPECT_EQ(body_of(requests[4]), call_body("unregisterPublisher", caller + text_param("/rosout") + text_param(kApi)));
}

// The raw reply, and the error kind and exact text it must lead to.
struct Failure {
  std::string wire;
  ErrorKind kind;
  std::string text;
};

TEST(Master, GetParamFailuresAreCallFailures) {
  // The first three rows are well-formed replies with the codes -1, 0 and 2; the last is outside
  // the known ones and is quoted in the text. The 404 row fails because its HTML is not an XML-RPC
  // response, not because of its status. The last row promises 50 bytes and sends 5.
  const Failure table[] = {
      {ros_reply(-1, "Parameter [/listener/log_names] is not set", "<value><i4>0</i4></value>"),
       ErrorKind::client_error, "Client error: Parameter [/listener/log_names] is not set"},
      {ros_reply(0, "internal failure", "<value><i4>0</i4></value>"), ErrorKind::server_error,
       "Server error: internal failure"},
      {ros_reply(2, "odd", "<value><i4>0</i4></value>"), ErrorKind::server_error,
       "Server error: Bad response code \"2\" returned from server"},
      {http_reply("404 Not Found", "<html><body>no</body></html>"), ErrorKind::client_error,
       "Client error: Failed to perform call to server: Failed to parse XML-RPC response."},
      {"HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n<?xml", ErrorKind::client_error,
       "Client error: Failed to perform call to server: Failed to read data source."},
  };
  for (const auto& row : table) {
    FakeServer server({row.wire});
    Master master(server.uri(), "/listener", kApi);
    auto flag = master.get_param("/listener/log_names");
    ASSERT_FALSE(flag) << row.wire;
    EXPECT_EQ(flag.error().kind(), row.kind) << row.wire;
    EXPECT_EQ(flag.error().text(), row.text) << row.wire;
  }
}

TEST(Master, GetParamTakesOnlyBooleans) {
  struct Row {
    const char* value_xml;
    // Empty where the value must be refused.
    std::optional<bool> expected;
  };
  // Besides real booleans, just the lower-case texts "true" and "false" are taken, with or without
  // a string tag. "True" and the integer 1 are refused rather than converted.
  const Row table[] = {
      {"<value><boolean>1</boolean></value>", true},          {"<value><boolean>0</boolean></value>", false},
      {"<value><string>true</string></value>", true},         {"<value>false</value>", false},
      {"<value><string>True</string></value>", std::nullopt}, {"<value><i4>1</i4></value>", std::nullopt},
  };
  for (const auto& row : table) {
    FakeServer server({ros_reply(1, "", row.value_xml)});
    Master master(server.uri(), "/listener", kApi);
    auto flag = master.get_param("/x");
    if (row.expected) {
      ASSERT_TRUE(flag) << row.value_xml << ": " << flag.error().text();
      EXPECT_EQ(*flag, *row.expected) << row.value_xml;
    } else {
      ASSERT_FALSE(flag) << row.value_xml;
      EXPECT_EQ(flag.error().kind(), ErrorKind::server_error);
      // The beginning and the end of the text are pinned, and what stands between them is left
      // open.
      EXPECT_TRUE(flag.error().text().starts_with("Server error: Response data has unexpected structure: "))
          << flag.error().text();
      EXPECT_TRUE(flag.error().text().ends_with("a boolean")) << flag.error().text();
    }
  }
}

TEST(Master, RegisterRefusesAListWithANonText) {
  // The one entry is the integer 3. The call must fail as a whole instead of skipping or
  // converting the entry.
  FakeServer server({ros_reply(1, "", "<value><array><data><value><i4>3</i4></value></data></array></value>")});
  Master master(server.uri(), "/listener", kApi);
  auto publishers = master.register_subscriber("/chatter", "std_msgs/String");
  ASSERT_FALSE(publishers);
  EXPECT_TRUE(publishers.error().text().starts_with("Server error: Response data has unexpected structure: "));
}

TEST(Master, AnUnreachableMasterIsAClientError) {
  // Nothing is expected to listen on port 1, so the connection fails. The error of the HTTP call
  // is kept whole behind the two prefixes, and its last part is the system's reason, which is not
  // compared.
  Master master("http://127.0.0.1:1/", "/listener", kApi);
  auto done = master.set_param("/x", Value(1));
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().kind(), ErrorKind::client_error);
  EXPECT_TRUE(done.error().text().starts_with(
      "Client error: Failed to perform call to server: HTTP request to http://127.0.0.1:1/ failed: "))
      << done.error().text();
}

}  // namespace
}  // namespace graph::xmlrpc

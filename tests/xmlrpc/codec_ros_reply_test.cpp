/*
 * Follows a reply from raw body to usable data. check_ros_reply reduces a decoded response to the
 * value it carries or to a client or server error, and read_ros_reply does the same starting from
 * a body or from the transport failure that took its place. The conversions then turn such a value
 * into booleans, integers, lists of texts or a protocol record, each with a fixed error text when
 * the shape is wrong. The last test pins the rendering and describing functions on which those
 * error texts depend.
 */
#include "graph/xmlrpc/ros_reply.hpp"

#include <gtest/gtest.h>

#include "graph/xmlrpc/conversions.hpp"
#include "graph/xmlrpc/value_text.hpp"
#include "graph/xmlrpc/value_writer.hpp"

namespace graph::xmlrpc {
namespace {

// Builds the code, message and value as one array, which makes it a single param when placed in a
// response. Passing the three as separate params is the other accepted layout, and the tests cover
// both.
Value triple(std::int32_t code, std::string message, Value value) {
  return Value(Array{Value(code), Value(std::move(message)), std::move(value)});
}
const Value kUris = Value(Array{Value("http://host:1234/")});

// The outcome as "ok: <value>", "client: <text>" or "server: <text>".
std::string checked(const Result<Response>& reply) {
  auto value = check_ros_reply(reply);
  if (value) return "ok: " + render(*value);
  // A failure of any other kind would be labelled as a server error further down, so the kind is
  // checked explicitly first.
  EXPECT_TRUE(value.error().kind() == ErrorKind::client_error || value.error().kind() == ErrorKind::server_error);
  const std::string_view prefix =
      value.error().kind() == ErrorKind::client_error ? kClientErrorPrefix : kServerErrorPrefix;
  // Kind and wording must agree. The prefix remains part of the returned text, which is why the
  // expected strings say both client: and Client error:.
  EXPECT_TRUE(value.error().text().starts_with(prefix)) << value.error().text();
  return (value.error().kind() == ErrorKind::client_error ? "client: " : "server: ") + value.error().text();
}

// The reply covers three situations: params, a fault, or an error that prevented any response from
// being decoded.
struct Case {
  Result<Response> reply;
  std::string expected;
};

TEST(CodecRosReply, ChecksCodeMessageAndValue) {
  // A sole param that is itself an array is unwrapped, and more than once if need be: the wrapped
  // 7 sits two arrays deep and is still found, and for the deep row the message shows ['deep']
  // after two layers are gone. With two params nothing is unwrapped. Code 1 yields the value, 0 a
  // server error with the message, -1 a client error with the message, and other codes a bad
  // response code error that drops the message. Code and message types are strict, so the text '1'
  // is no code.
  const Case cases[] = {
      {Response(Array{triple(1, "Subscribed to [/chatter]", kUris)}), "ok: ['http://host:1234/']"},
      {Response(Array{Value(1), Value("three params"), kUris}), "ok: ['http://host:1234/']"},
      {Response(Array{Value(Array{triple(1, "wrapped", Value(7))})}), "ok: 7"},
      {Response(Array{triple(1, "", Value(Array{}))}), "ok: []"},
      {Response(Array{Value(1), Value("two params")}),
       "server: Server error: Response with three parameters (int code, str msg, value) expected from server, "
       "received: [1, 'two params']"},
      {Response(Array{}),
       "server: Server error: Response with three parameters (int code, str msg, value) expected from server, "
       "received: []"},
      {Response(Array{Value(Array{Value(Array{Value("deep")})})}),
       "server: Server error: Response with three parameters (int code, str msg, value) expected from server, "
       "received: ['deep']"},
      {Response(Array{triple(1, "four", Value(0)), Value(1)}),
       "server: Server error: Response with three parameters (int code, str msg, value) expected from server, "
       "received: [[1, 'four', 0], 1]"},
      {Response(Array{Value("1"), Value("code as text"), Value(0)}),
       "server: Server error: Response with three parameters (int code, str msg, value) expected from server, "
       "received: ['1', 'code as text', 0]"},
      {Response(Array{Value(1), Value(2), Value(0)}),
       "server: Server error: Response with three parameters (int code, str msg, value) expected from server, "
       "received: [1, 2, 0]"},
      {Response(Array{triple(2, "whatever", Value(0))}),
       "server: Server error: Bad response code \"2\" returned from server"},
      {Response(Array{triple(-2, "whatever", Value(0))}),
       "server: Server error: Bad response code \"-2\" returned from server"},
      {Response(Array{triple(-1, "Missing argument 'topic'", Value(0))}),
       "client: Client error: Missing argument 'topic'"},
      {Response(Array{triple(0, "Failed to shut down", Value(0))}), "server: Server error: Failed to shut down"},
      {Response(Fault{4, "Too many parameters."}),
       "client: Client error: Unexpected fault #4 received from server: Too many parameters."},
      {Result<Response>(std::unexpected(Error(ErrorKind::protocol, "Failed to parse double"))),
       "client: Client error: Failed to perform call to server: Failed to parse double"},
  };
  for (const auto& c : cases) EXPECT_EQ(checked(c.reply), c.expected);
}

TEST(CodecRosReply, ReadsBodiesAndTransportFailures) {
  // Starts from the writer's own output, so the whole way from document to value is covered by one
  // call.
  auto ok = read_ros_reply(write_response(triple(1, "PID", Value(77))));
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, Value(77));

  // A web page sent instead of XML-RPC counts as a failed call, hence a client error that carries
  // the parser's text behind the usual lead-in.
  auto html = read_ros_reply(std::string("<html><body>404 Not Found</body></html>"));
  // Needed before error() is read, which is valid only when the result holds no value.
  ASSERT_FALSE(html);
  EXPECT_EQ(html.error().kind(), ErrorKind::client_error);
  EXPECT_EQ(html.error().text(), "Client error: Failed to perform call to server: Failed to parse XML-RPC response.");

  // There is no body to parse here, so the transport error's own text has to be passed on in place
  // of a parse error.
  auto unread =
      read_ros_reply(Result<std::string>(std::unexpected(Error(ErrorKind::io, std::string(kFailedToReadDataSource)))));
  ASSERT_FALSE(unread);
  EXPECT_EQ(unread.error().text(), "Client error: Failed to perform call to server: Failed to read data source.");
}

// Replies in the layout the Python master sends: a line feed between elements,
// base64 on lines of its own, single-quoted declaration.
TEST(CodecRosReply, ReadsTheMastersLayout) {
  // The line feeds between elements must not count as string content, which would make a value mix
  // text with elements. The array holds code 1, a message and a struct, so the struct is what
  // comes back, its members sorted as b, t, x although sent as x, b, t.
  const std::string parameter =
      "<?xml version='1.0'?>\n<methodResponse>\n<params>\n<param>\n<value><array><data>\n"
      "<value><int>1</int></value>\n<value><string>Parameter [/a]</string></value>\n<value><struct>\n"
      "<member>\n<name>x</name>\n<value><double>2.5</double></value>\n</member>\n"
      "<member>\n<name>b</name>\n<value><base64>\nZm9v\n</base64></value>\n</member>\n"
      "<member>\n<name>t</name>\n<value><boolean>1</boolean></value>\n</member>\n"
      "</struct></value>\n</data></array></value>\n</param>\n</params>\n</methodResponse>\n";
  auto value = read_ros_reply(parameter);
  ASSERT_TRUE(value) << value.error().text();
  EXPECT_EQ(render(*value), "{'b': <Base64 3 bytes>, 't': True, 'x': 2.5}");

  // The fault text contains escaped angle brackets, which must appear decoded in the final error
  // message.
  const std::string fault =
      "<?xml version='1.0'?>\n<methodResponse>\n<fault>\n<value><struct>\n<member>\n<name>faultCode</name>\n"
      "<value><int>1</int></value>\n</member>\n<member>\n<name>faultString</name>\n"
      "<value><string>&lt;class 'Exception'&gt;:method \"noSuchMethod\" is not supported</string></value>\n"
      "</member>\n</struct></value>\n</fault>\n</methodResponse>\n";
  auto faulted = read_ros_reply(fault);
  ASSERT_FALSE(faulted);
  EXPECT_EQ(faulted.error().text(),
            "Client error: Unexpected fault #1 received from server: <class 'Exception'>:method \"noSuchMethod\" "
            "is not supported");
}

// Gives a fixed word on success, so an unexpected conversion shows up as a readable mismatch and
// error() is not called on a result that has none.
std::string failure_text(const auto& result) { return result ? std::string("converted") : result.error().text(); }

TEST(CodecConversions, ToBoolTakesBoolAndExactTexts) {
  // Comparing a result with a plain value is true only if it holds that value. A failed conversion
  // is thus not mistaken for false.
  EXPECT_EQ(to_bool(Value(true)), true);
  EXPECT_EQ(to_bool(Value(false)), false);
  EXPECT_EQ(to_bool(Value("true")), true);
  EXPECT_EQ(to_bool(Value("false")), false);
  const std::string prefix = "Server error: Response data has unexpected structure: invalid value: ";
  // Nothing is coerced: integer 1, a capitalised True and a leading space are all refused,
  // although the reader itself takes any nonzero integer inside a boolean element. The text quotes
  // scalars in full, with 1.0 shown as 1, but names an array by its kind alone.
  const std::pair<Value, std::string> refused[] = {
      {Value(1), prefix + "integer `1`, expected a boolean"},
      {Value("True"), prefix + "string \"True\", expected a boolean"},
      {Value(" true"), prefix + "string \" true\", expected a boolean"},
      {Value(1.0), prefix + "floating point `1`, expected a boolean"},
      {Value(Array{Value(true)}), prefix + "array, expected a boolean"},
  };
  for (const auto& [value, text] : refused) {
    auto converted = to_bool(value);
    EXPECT_EQ(failure_text(converted), text);
    if (!converted) {
      EXPECT_EQ(converted.error().kind(), ErrorKind::server_error);
    }
  }
}

TEST(CodecConversions, ToTextsAndToInteger) {
  EXPECT_EQ(to_texts(Value(Array{Value("a"), Value("b")})), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(to_texts(Value(Array{})), std::vector<std::string>{});
  // One wrong element fails the whole list, and the text then names that element and expects a
  // string. If the value is not an array at all, the text expects an array of strings instead.
  EXPECT_EQ(failure_text(to_texts(Value(Array{Value("a"), Value(2)}))),
            "Server error: Response data has unexpected structure: invalid value: integer `2`, expected a string");
  EXPECT_EQ(failure_text(to_texts(Value("a"))),
            "Server error: Response data has unexpected structure: invalid value: string \"a\", expected an "
            "array of strings");

  // Decimal texts with one optional sign are accepted beside real integers. 9000000000 does not
  // fit in 32 bits, so the result must be 64 bits wide even though an integer value holds 32.
  const std::pair<Value, std::int64_t> integers[] = {
      {Value(3), 3}, {Value("-12"), -12}, {Value("+4"), 4}, {Value("9000000000"), 9000000000}};
  for (const auto& [value, number] : integers) EXPECT_EQ(to_integer(value), number) << render(value);
  // No trimming and no conversion from doubles or booleans takes place, so 1.0 is refused although
  // it is a whole number. The last text has twenty digits and exceeds the 64-bit range, which must
  // give an error and not a wrapped number.
  const Value not_integers[] = {
      Value("1.5"), Value(" 1"), Value(""), Value("+-1"), Value(true), Value(1.0), Value("99999999999999999999")};
  for (const auto& value : not_integers) {
    auto converted = to_integer(value);
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the text begins with this prefix.
    EXPECT_EQ(failure_text(converted).rfind("Server error: Response data has unexpected structure: invalid value: ", 0),
              0u)
        << render(value);
    EXPECT_TRUE(failure_text(converted).ends_with(", expected an integer")) << render(value);
  }
}

TEST(CodecConversions, ProtocolAnswerIsAnExactRecord) {
  const Value tcpros = Value(Array{Value("TCPROS"), Value("localhost"), Value(40000)});
  const ProtocolAnswer expected{1, "ready on localhost:40000", "TCPROS", "localhost", 40000};
  // One param holding the triple and three separate params must give the same record.
  EXPECT_EQ(to_protocol_answer({triple(1, "ready on localhost:40000", tcpros)}), expected);
  EXPECT_EQ(to_protocol_answer({Value(1), Value("ready on localhost:40000"), tcpros}), expected);
  // A code of 0 is stored and not turned into an error, unlike in check_ros_reply. The port may be
  // text and is not limited to 16 bits, as 70000 shows.
  EXPECT_EQ(to_protocol_answer({triple(0, "x", Value(Array{Value("UDPROS"), Value("h"), Value("70000")}))}),
            (ProtocolAnswer{0, "x", "UDPROS", "h", 70000}));
  // The code too may be sent as text here, which check_ros_reply refuses.
  EXPECT_EQ(to_protocol_answer({Value(Array{Value("1"), Value("x"), tcpros})}),
            (ProtocolAnswer{1, "x", "TCPROS", "localhost", 40000}));

  // Lengths are exact at both levels, so one item too few or too many is refused. Integer fields
  // take integers or integer texts but neither booleans nor doubles, and text fields take strings
  // alone. Unwrapping stops after one layer: the row with the triple two arrays deep fails here,
  // while check_ros_reply accepts such nesting.
  const Array refused[] = {
      {},
      {Value(Array{Value(1), Value("x")})},
      {Value(Array{Value(1), Value("x"), tcpros, Value(0)})},
      {triple(1, "x", Value(Array{Value("TCPROS"), Value("h")}))},
      {triple(1, "x", Value(Array{Value("TCPROS"), Value("h"), Value(1), Value(2)}))},
      {triple(1, "x", Value(Array{Value("TCPROS"), Value(5), Value(1)}))},
      {triple(1, "x", Value(Array{Value("TCPROS"), Value("h"), Value(1.0)}))},
      {triple(1, "x", Value(Array{Value("TCPROS"), Value("h"), Value("port")}))},
      {Value(Array{Value(1), Value(2), tcpros})},
      {Value(Array{Value(true), Value("x"), tcpros})},
      {Value(Array{Value(Array{Value(1), Value("x"), tcpros})})},
      {triple(1, "x", Value("TCPROS"))},
  };
  for (const auto& params : refused) {
    auto converted = to_protocol_answer(params);
    // The text is the same for all these shapes and does not say which field failed, so the params
    // are rendered into the test message.
    EXPECT_EQ(failure_text(converted), "Failed to convert XML-RPC to structure.") << render(Value(params));
  }
}

TEST(CodecValueText, RendersReadably) {
  // Single quotes and backslashes inside texts are escaped with a backslash, so the member name
  // it's renders as 'it\'s'. Large doubles use an exponent here, in contrast to the fixed notation
  // the writer sends.
  const std::pair<Value, std::string_view> cases[] = {
      {Value(Struct{{"it's", Value(Array{Value(1), Value(false), Value(2.5)})}, {"b\\", Value(DateTime{"t"})}}),
       "{'b\\\\': <DateTime 't'>, 'it\\'s': [1, False, 2.5]}"},
      {Value(Base64{1, 2}), "<Base64 2 bytes>"},
      {Value(1e21), "1e+21"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(render(value), text);
  EXPECT_EQ(describe(Value(Base64{})), "byte string");
  EXPECT_EQ(describe(Value(Struct{})), "struct");
  EXPECT_EQ(describe(Value(false)), "boolean `false`");
  // Descriptions wrap texts in double quotes and escape those, whereas render does so with single
  // quotes.
  EXPECT_EQ(describe(Value(DateTime{"x\"y"})), "date-time \"x\\\"y\"");
}

}  // namespace
}  // namespace graph::xmlrpc

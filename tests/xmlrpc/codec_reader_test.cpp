/*
 * Feeds literal XML-RPC documents to read_response and read_call and compares what comes out with
 * exact expected text. Small helpers wrap a fragment into a whole document, and outcome flattens
 * params, fault or failure into one string, so a table row is just a body and a string. Accepted
 * forms come first, then refusals, faults, depth limits, entity handling and the textual rewrite
 * that runs ahead of parsing. The later tests join the reader to the writer: values and calls are
 * written out, read back and compared. The tests share no mutable state, so their order does not
 * matter.
 */
#include "graph/xmlrpc/value_reader.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "graph/xmlrpc/value_text.hpp"
#include "graph/xmlrpc/value_writer.hpp"

namespace graph::xmlrpc {
namespace {

// Puts white space between the outer elements on purpose, so the tables built on it also prove
// that such white space is not taken for content. The params text is pasted in unescaped, which
// lets a case pass broken markup.
std::string response_of(std::string_view params) {
  return std::string("<?xml version=\"1.0\"?>\n<methodResponse>\n  <params>") + std::string(params) +
         "</params>\n</methodResponse>\n";
}
// The fragment must bring its own value element, since only the param around it is added here.
// That leaves a case free to supply two values, or one with odd spacing inside its tags.
std::string response_with(std::string_view value) {
  return response_of(std::string("<param>") + std::string(value) + "</param>");
}

// The params of a readable reply, the fault rendered as "fault #code: text", or the
// failure text.
std::string outcome(std::string_view body) {
  auto read = read_response(body);
  // The failure has to be handled first, because the lines below dereference the result.
  if (!read) return "error: " + read.error().text();
  // The pointer reaches into the local result, so it is used only before this function returns.
  if (const Fault* fault = std::get_if<Fault>(&*read))
    return "fault #" + std::to_string(fault->code) + ": " + fault->string;
  // The whole params list is rendered as one array, which explains the outer brackets in the
  // expected texts: a single integer param gives [-12], a single array param gives [[1, 'x']], and
  // no params at all gives [].
  return render(Value(std::get<Array>(*read)));
}

// A complete document and the exact text that outcome must return for it. The reader tests in this
// namespace share this type.
struct Case {
  std::string body;
  std::string expected;
};

TEST(CodecReader, ReadsValuesByTheirType) {
  // Text is trimmed after decoding, so a value holding just spaces reads as ''. CDATA content is
  // kept literally, so an entity inside it is not decoded. A boolean is read as an integer where
  // nonzero means true, hence 7 and -1 both give True. Struct members may put the value before the
  // name and arrive in any order, yet they render sorted by name: k followed by a comes out as
  // {'a': 'v', 'k': 1}.
  const Case cases[] = {
      {response_with("<value>plain text</value>"), "['plain text']"},
      {response_with("<value/>"), "['']"},
      {response_with("<value  />"), "['']"},
      {response_with("<value><string/></value>"), "['']"},
      {response_with("<value> <string /> </value >"), "['']"},
      {response_with("<value>  </value>"), "['']"},
      {response_with("<value></value>"), "['']"},
      {response_with("<value><string>  word \r\n</string></value>"), "['word']"},
      {response_with("<value><string>a &amp; b &lt; c &gt; &#65;&#x42;</string></value>"), "['a & b < c > AB']"},
      {response_with("<value>&#65;&amp;</value>"), "['A&']"},
      {response_with("<value><string>a<!-- note -->b</string></value>"), "['ab']"},
      {response_with("<value><string><![CDATA[<x>&amp;]]></string></value>"), "['<x>&amp;']"},
      {response_with("<value><![CDATA[raw]]></value>"), "['raw']"},
      {response_with("<value><i4>-12</i4></value>"), "[-12]"},
      {response_with("<value><int> 2147483647 </int></value>"), "[2147483647]"},
      {response_with("<value><int>+5</int></value>"), "[5]"},
      {response_with("<value><boolean>1</boolean></value>"), "[True]"},
      {response_with("<value><boolean>7</boolean></value>"), "[True]"},
      {response_with("<value><boolean>0</boolean></value>"), "[False]"},
      {response_with("<value><boolean>-1</boolean></value>"), "[True]"},
      {response_with("<value><double>2.5</double></value>"), "[2.5]"},
      {response_with("<value><double>-1e3</double></value>"), "[-1000]"},
      {response_with("<value><double>+.5</double></value>"), "[0.5]"},
      {response_with("<value><double>NaN</double></value>"), "[nan]"},
      {response_with("<value><double>-inf</double></value>"), "[-inf]"},
      {response_with("<value><dateTime.iso8601> 19980717T14:08:55 </dateTime.iso8601></value>"),
       "[<DateTime '19980717T14:08:55'>]"},
      {response_with("<value><base64>\n Zm9v \n</base64></value>"), "[<Base64 3 bytes>]"},
      {response_with("<value><array><data><value><i4>1</i4></value><value>x</value></data></array></value>"),
       "[[1, 'x']]"},
      {response_with("<value><array><data/></array></value>"), "[[]]"},
      {response_with("<value><array/></value>"), "[[]]"},
      {response_with("<value><struct><member><name> k </name><value><i4>1</i4></value></member>"
                     "<member><value>v</value><name>a</name></member></struct></value>"),
       "[{'a': 'v', 'k': 1}]"},
      {response_with("<value><struct/></value>"), "[{}]"},
      {response_of(""), "[]"},
      {"<methodResponse><params/></methodResponse>", "[]"},
      {response_of("<param><value><i4>1</i4></value></param><param><value>two</value></param>"), "[1, 'two']"},
  };
  // The body is streamed into the message because a table row has no name by which a failure could
  // be found.
  for (const auto& c : cases) EXPECT_EQ(outcome(c.body), c.expected) << c.body;
}

TEST(CodecReader, RefusesWhatIsNotAMethodResponse) {
  // Structural errors and bad integers or booleans share this one text, while doubles and base64
  // report their own. A row with the wrong one of these texts fails even though the body was
  // refused.
  const std::string unparseable = "error: Failed to parse XML-RPC response.";
  // Several rows sit right next to an accepted form. 2147483648 is one above the largest 32-bit
  // integer, which the previous test accepts. A sign may be written once, so +5 reads but +-1 does
  // not. Base64 may have white space around it but not a line break in the middle, and Zm9 fails
  // because its padding is missing. The last row shows that an error deep inside an array surfaces
  // with its own text instead of being replaced by the general one.
  const Case cases[] = {
      {"", unparseable},
      {"<html><body><h1>404 Not Found</h1></body></html>", unparseable},
      {"<methodResponse><params><param><value><i4>1</i4></value></param></params>", unparseable},
      {"<methodResponse/>", unparseable},
      {"<methodCall><params/></methodCall>", unparseable},
      {"<methodResponse><params/></methodResponse><methodResponse><params/></methodResponse>", unparseable},
      {"<methodResponse><params/><fault><value/></fault></methodResponse>", unparseable},
      {response_of("<param></param>"), unparseable},
      {response_of("<param><value/><value/></param>"), unparseable},
      {response_of("<value/>"), unparseable},
      {response_with("<value><boolean>true</boolean></value>"), unparseable},
      {response_with("<value><boolean></boolean></value>"), unparseable},
      {response_with("<value><i4>2147483648</i4></value>"), unparseable},
      {response_with("<value><i4>1.5</i4></value>"), unparseable},
      {response_with("<value><int></int></value>"), unparseable},
      {response_with("<value><int>+-1</int></value>"), unparseable},
      {response_with("<value><int>--1</int></value>"), unparseable},
      {response_with("<value><int>0x1</int></value>"), unparseable},
      {response_with("<value><i8>1</i8></value>"), unparseable},
      {response_with("<value><nil/></value>"), unparseable},
      {response_with("<value><i4>1</i4><i4>2</i4></value>"), unparseable},
      {response_with("<value>text<i4>2</i4></value>"), unparseable},
      {response_with("<value><string>a<b/></string></value>"), unparseable},
      {response_with("<value><array><value>x</value></array></value>"), unparseable},
      {response_with("<value><struct><member><name>a</name></member></struct></value>"), unparseable},
      {response_with("<value><struct><member><name>a</name><value/><value/></member></struct></value>"), unparseable},
      {response_with("<value><double>abc</double></value>"), "error: Failed to parse double"},
      {response_with("<value><double></double></value>"), "error: Failed to parse double"},
      {response_with("<value><double>1e999</double></value>"), "error: Failed to parse double"},
      {response_with("<value><double>0x10</double></value>"), "error: Failed to parse double"},
      {response_with("<value><double>+-1</double></value>"), "error: Failed to parse double"},
      {response_with("<value><double>1.5 2</double></value>"), "error: Failed to parse double"},
      {response_with("<value><base64>Zm9v\nYmFy</base64></value>"), "error: Failed to parse base64"},
      {response_with("<value><base64>Zm9</base64></value>"), "error: Failed to parse base64"},
      {response_with("<value><array><data><value><base64>!</base64></value></data></array></value>"),
       "error: Failed to parse base64"},
  };
  // Whole texts are compared, so a change in wording breaks these rows just as a change in
  // behaviour does.
  for (const auto& c : cases) EXPECT_EQ(outcome(c.body), c.expected) << c.body;
}

// The argument stands directly inside the fault element, with no param around it. It must
// therefore include the value element, and an empty argument yields a fault with no value at all.
std::string fault_of(std::string_view value) {
  return std::string("<?xml version=\"1.0\"?><methodResponse><fault>") + std::string(value) +
         "</fault></methodResponse>";
}

TEST(CodecReader, ReadsFaults) {
  // Reported when the fault's value was read correctly but does not have the needed shape. If the
  // value itself cannot be read, the text of that error wins, as the double row below shows.
  const std::string bad_fault = "error: Failed to decode fault structure";
  // Both members are required, in either order, and further members are ignored. Their types are
  // strict: an untyped 4 is a string and not an integer, so it cannot serve as faultCode, and an
  // integer 5 cannot serve as faultString.
  const Case cases[] = {
      {fault_of("<value><struct><member><name>faultCode</name><value><int>4</int></value></member>"
                "<member><name>faultString</name><value>Too many parameters.</value></member></struct></value>"),
       "fault #4: Too many parameters."},
      {fault_of("<value><struct><member><name>faultString</name><value><string>x</string></value></member>"
                "<member><name>faultCode</name><value><i4>-1</i4></value></member>"
                "<member><name>extra</name><value/></member></struct></value>"),
       "fault #-1: x"},
      {fault_of("<value><struct><member><name>faultCode</name><value><int>4</int></value></member></struct>"
                "</value>"),
       bad_fault},
      {fault_of("<value><struct><member><name>faultCode</name><value>4</value></member>"
                "<member><name>faultString</name><value>x</value></member></struct></value>"),
       bad_fault},
      {fault_of("<value><struct><member><name>faultCode</name><value><i4>4</i4></value></member>"
                "<member><name>faultString</name><value><i4>5</i4></value></member></struct></value>"),
       bad_fault},
      {fault_of("<value>just text</value>"), bad_fault},
      {fault_of("<value><double>x</double></value>"), "error: Failed to parse double"},
      {fault_of(""), "error: Failed to parse XML-RPC response."},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.body), c.expected) << c.body;
}

// Depth counts values, including the integer in the middle. A depth of 3 therefore gives two
// arrays around one integer, and a depth of 1 gives the bare integer.
std::string nested_arrays(std::size_t depth) {
  std::string value = "<value><i4>1</i4></value>";
  std::string open, close;
  // Starts at 1 because the innermost value already accounts for one level. The closing tags are
  // the same at each level, so appending them still gives correctly nested markup.
  for (std::size_t i = 1; i < depth; ++i) {
    open += "<value><array><data>";
    close += "</data></array></value>";
  }
  return open + value + close;
}

TEST(CodecReader, CapsTheNestingDepth) {
  // This pair pins the limit from both sides: exactly kMaxValueDepth levels are read, and a single
  // level more is refused. Changing a comparison in the reader by one would break one of the two.
  EXPECT_TRUE(read_response(response_with(nested_arrays(kMaxValueDepth))));
  EXPECT_EQ(outcome(response_with(nested_arrays(kMaxValueDepth + 1))), "error: Failed to parse XML-RPC response.");
  // Far deeper than any stack would allow to recurse through.
  EXPECT_EQ(outcome(response_with(nested_arrays(200000))), "error: Failed to parse XML-RPC response.");
  // These structs are never closed, so the document is malformed anyway and an error is the only
  // correct answer. What the case really demands is that the reader gets to that error without
  // running out of stack.
  std::string deep_structs;
  for (int i = 0; i < 100000; ++i) deep_structs += "<value><struct><member><name>a</name>";
  EXPECT_EQ(outcome(response_with(deep_structs)), "error: Failed to parse XML-RPC response.");
  // Allocates 300000 characters at once and overwrites them three at a time with a three-character
  // tag. The length stays constant, so the loop bound holds. These elements are not values, so a
  // limit on value depth alone would not be enough to cover them.
  std::string deep_elements(100000 * 3, ' ');
  for (std::size_t i = 0; i < deep_elements.size(); i += 3) deep_elements.replace(i, 3, "<a>");
  EXPECT_EQ(outcome(deep_elements), "error: Failed to parse XML-RPC response.");
}

TEST(CodecReader, RefusesDocumentsWithADtdAndNeverExpandsEntities) {
  std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n <!ENTITY lol \"lol\">\n";
  laughs += " <!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n";
  // Each entity names the one before it ten times. lol1 stands for 10 copies of lol, lol2 for 100
  // and lol9 for 1000000000, which would be about 3 GB of text if a parser expanded it.
  for (int i = 2; i <= 9; ++i) {
    std::string previous = "&lol" + std::to_string(i - 1) + ";";
    std::string ten;
    for (int k = 0; k < 10; ++k) ten += previous;
    laughs += " <!ENTITY lol" + std::to_string(i) + " \"" + ten + "\">\n";
  }
  laughs +=
      "]>\n<methodResponse><params><param><value><string>&lol9;</string></value></param></params>"
      "</methodResponse>";
  // The refusal has to come before any expansion, otherwise this test would exhaust memory or time
  // rather than fail neatly.
  EXPECT_EQ(outcome(laughs), "error: Failed to parse XML-RPC response.");
  auto call = read_call(laughs);
  EXPECT_FALSE(call);

  // Without a DTD an unknown reference stays the text it is, at its own size.
  EXPECT_EQ(outcome(response_with("<value><string>&lol9;</string></value>")), "['&lol9;']");
}

TEST(CodecReader, RewritesUntypedValuesBeforeParsing) {
  // An untyped value gets an explicit string element, and its text is carried over as written,
  // without decoding or trimming. Typed values and longer names such as values stay as they are.
  // So does text holding a raw closing angle bracket, and so does an unfinished tag at the end of
  // the body, which is left for the parser to judge.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"<value/>", "<value><string></string></value>"},
      {"<value \n\t/>", "<value><string></string></value>"},
      {"<value> <string\n/> </value\t>", "<value><string></string></value>"},
      {"<value>a b</value>", "<value><string>a b</string></value>"},
      {"<value>&amp;</value >", "<value><string>&amp;</string></value>"},
      {"<value>a>b</value>", "<value>a>b</value>"},
      {"<values>x</values>", "<values>x</values>"},
      {"<value><i4>1</i4></value>", "<value><i4>1</i4></value>"},
      {"<value>x</value><value/><value", "<value><string>x</string></value><value><string></string></value><value"},
      {"<value>unterminated", "<value>unterminated"},
  };
  // The rewrite works on plain text and has no way to report an error, so malformed input has to
  // come through it unchanged where nothing matches.
  for (const auto& [body, rewritten] : cases) EXPECT_EQ(make_untyped_values_explicit(body), rewritten) << body;
}

TEST(CodecReader, ReadsBackWhatTheWriterWrites) {
  // Picked for what could get lost on the way: signs, surrounding spaces, markup characters in
  // texts and member names, doubles at very large and very small scale, zero and 255 bytes, and an
  // empty array inside another.
  const Value values[] = {
      Value(std::int32_t{-3}),
      Value(true),
      Value("  a & b < c > d  "),
      Value(0.1),
      Value(1e21),
      Value(-2.5e-300),
      Value(DateTime{"20260101T00:00:00"}),
      Value(Base64{0, 1, 2, 255}),
      Value(Array{Value(Array{}), Value(Struct{{"x&y", Value("z")}})}),
  };
  for (const auto& value : values) {
    auto read = read_response(write_response(value));
    // Stops the test here on failure, since the next line dereferences the result.
    ASSERT_TRUE(read) << render(value);
    const Array& params = std::get<Array>(*read);
    // Must hold before params[0] is touched, as indexing an empty array is undefined.
    ASSERT_EQ(params.size(), 1u);
    Value expected = value;
    // Element text is trimmed on reading, so surrounding spaces do not survive.
    if (value.is<std::string>()) expected = Value("a & b < c > d");
    EXPECT_EQ(params[0], expected) << render(value);
  }
  // NaN is kept out of the table because it does not compare equal to itself, so the equality
  // check there would fail even on a perfect round trip.
  auto nan = read_response(write_response(Value(std::nan(""))));
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*std::get<Array>(*nan)[0].get_if<double>()));
}

TEST(CodecReader, ReadsCalls) {
  // Three arguments must stay three params, with the array argument kept as a nested array and not
  // spread out.
  auto call = read_call(
      write_call("publisherUpdate", {Value("/master"), Value("/chatter"), Value(Array{Value("http://a:1/")})}));
  ASSERT_TRUE(call);
  EXPECT_EQ(call->method, "publisherUpdate");
  EXPECT_EQ(render(Value(call->params)), "['/master', '/chatter', ['http://a:1/']]");

  // The params element may be left out, which means no arguments, and the method name is trimmed
  // like other element text.
  auto bare = read_call("<methodCall><methodName> getPid </methodName></methodCall>");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->method, "getPid");
  EXPECT_TRUE(bare->params.empty());

  // Calls follow the same value rules as responses: an untyped value is a string and a nonzero
  // boolean is true.
  auto untyped = read_call(
      "<methodCall><methodName>m</methodName><params><param><value>x</value></param>"
      "<param><value><boolean>7</boolean></value></param></params></methodCall>");
  ASSERT_TRUE(untyped);
  EXPECT_EQ(render(Value(untyped->params)), "['x', True]");

  // A call needs exactly one methodName holding nothing but text, at most one params element, and
  // no other children. The final row is well formed up to its end but lacks the closing tag, as a
  // truncated body would.
  const std::string_view malformed[] = {
      "",
      "GET / HTTP/1.1",
      "<methodCall><params/></methodCall>",
      "<methodCall><methodName>a</methodName><methodName>b</methodName></methodCall>",
      "<methodCall><methodName>a</methodName><params/><params/></methodCall>",
      "<methodCall><methodName>a</methodName><other/></methodCall>",
      "<methodCall><methodName>a<b/></methodName></methodCall>",
      "<methodCall><methodName>a</methodName><params><param><value><boolean>true</boolean></value></param>"
      "</params></methodCall>",
      "<methodResponse><params/></methodResponse>",
      "<methodCall><methodName>a</methodName>",
  };
  for (auto body : malformed) EXPECT_FALSE(read_call(body)) << body;
}

}  // namespace
}  // namespace graph::xmlrpc

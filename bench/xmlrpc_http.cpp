/*
 * Builds XML-RPC documents as plain strings, sends one over a blocking HTTP connection, and picks
 * single values out of documents with pugixml. The value builders return finished value elements,
 * which the call, response and array builders splice in as they are, so escaping has to happen at
 * the innermost text. Splitting a URI, posting and reading a code report failure through Result,
 * while reading a method name reports it as empty text.
 */
#include "bench/xmlrpc_http.hpp"

#include <charconv>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <pugixml.hpp>

#include "graph/util/concat.hpp"

namespace bench {

namespace http = boost::beast::http;
using boost::asio::ip::tcp;
using graph::ErrorKind;
using graph::fail;

graph::Result<HostPort> split_http_uri(std::string_view uri) {
  constexpr std::string_view kScheme = "http://";
  if (!uri.starts_with(kScheme)) return fail(ErrorKind::protocol, graph::util::concat("not an http:// URI: ", uri));
  auto rest = uri.substr(kScheme.size());
  rest = rest.substr(0, rest.find('/'));
  auto colon = rest.rfind(':');
  if (colon == std::string_view::npos) return HostPort{std::string(rest), 80};
  HostPort out{std::string(rest.substr(0, colon)), 0};
  auto digits = rest.substr(colon + 1);
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out.port);
  // Both tests are needed: "70000" overflows the 16-bit port and empty digits set ec, while "80x"
  // parses as 80 and shows only by end stopping early.
  if (ec != std::errc{} || end != digits.data() + digits.size())
    return fail(ErrorKind::protocol, graph::util::concat("bad port in URI: ", uri));
  return out;
}

namespace {
// Works character by character on the input, so the ampersands it writes are not escaped a second
// time.
std::string escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '<') out += "&lt;";
    else if (c == '&') out += "&amp;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}
}  // namespace

std::string xml_string(std::string_view text) {
  return graph::util::concat("<value><string>", escaped(text), "</string></value>");
}
std::string xml_int(std::int32_t number) { return graph::util::concat("<value><i4>", number, "</i4></value>"); }
std::string xml_array(std::initializer_list<std::string> values) {
  std::string out = "<value><array><data>";
  for (const auto& v : values) out += v;
  return out + "</data></array></value>";
}

// Neither the method name nor the parameters are escaped here; parameters must come from the xml_
// builders.
std::string method_call(std::string_view method, std::initializer_list<std::string> params) {
  std::string out =
      graph::util::concat("<?xml version=\"1.0\"?><methodCall><methodName>", method, "</methodName><params>");
  for (const auto& p : params) out += graph::util::concat("<param>", p, "</param>");
  return out + "</params></methodCall>";
}

std::string method_response(const std::string& value) {
  return graph::util::concat("<?xml version=\"1.0\"?><methodResponse><params><param>", value,
                             "</param></params></methodResponse>");
}

graph::Result<std::string> post(const HostPort& server, const std::string& body) {
  try {
    boost::asio::io_context io;
    tcp::resolver resolver(io);
    tcp::socket socket(io);
    boost::asio::connect(socket, resolver.resolve(server.host, std::to_string(server.port)));
    http::request<http::string_body> request(http::verb::post, "/RPC2", 11);
    request.set(http::field::host, server.host);
    request.set(http::field::content_type, "text/xml");
    request.body() = body;
    // Derives Content-Length from the body, so it must follow the body assignment.
    request.prepare_payload();
    http::write(socket, request);
    boost::beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(socket, buffer, response);
    if (response.result() != http::status::ok)
      return fail(ErrorKind::server_error, graph::util::concat("HTTP status ", response.result_int()));
    return std::move(response.body());
  } catch (const boost::system::system_error& e) {
    // The resolve, connect, write and read overloads used above throw on failure; their errors all
    // end here as io.
    return fail(ErrorKind::io, e.what());
  }
}

graph::Result<int> reply_code(const std::string& reply) {
  pugi::xml_document doc;
  if (!doc.load_buffer(reply.data(), reply.size())) return fail(ErrorKind::protocol, "reply is not XML");
  // XPath counts from 1, so this is the code. A missing path gives a null node, whose children are
  // null too, and ends in the error below.
  auto first = doc.select_node("/methodResponse/params/param/value/array/data/value[1]").node();
  auto number = first.child("int") ? first.child("int") : first.child("i4");
  if (!number) return fail(ErrorKind::protocol, graph::util::concat("reply without a code: ", reply));
  return number.text().as_int();
}

std::string method_name(const std::string& call) {
  pugi::xml_document doc;
  if (!doc.load_buffer(call.data(), call.size())) return {};
  // Null nodes pass through the chain, so a document without these elements gives empty text.
  return doc.child("methodCall").child("methodName").text().as_string();
}

}  // namespace bench

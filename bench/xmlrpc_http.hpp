#pragma once
// The little XML-RPC over HTTP that the benchmark publisher needs: building calls and
// replies as text, posting a call, and reading a method name or a reply code. The
// node's own client and endpoint are what the benchmark measures, so the publisher
// keeps to this separate, minimal form.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "graph/error/error.hpp"

namespace bench {

// Host and port of an http:// URI such as "http://localhost:11311/".
struct HostPort {
  std::string host;
  std::uint16_t port = 0;
};
graph::Result<HostPort> split_http_uri(std::string_view uri);

// XML-RPC values, rendered as <value> elements.
std::string xml_string(std::string_view text);
std::string xml_int(std::int32_t number);
std::string xml_array(std::initializer_list<std::string> values);

// A whole methodCall document with the given rendered values as its parameters.
std::string method_call(std::string_view method, std::initializer_list<std::string> params);
// A whole methodResponse document whose one parameter is `value`.
std::string method_response(const std::string& value);

// Posts `body` to the XML-RPC server at `server` and returns the reply's body.
// Blocks until the reply has come or the call fails; uses one short-lived connection.
graph::Result<std::string> post(const HostPort& server, const std::string& body);

// The first integer of a ROS reply [code, statusMessage, value].
graph::Result<int> reply_code(const std::string& reply);
// The methodName of a methodCall document, or the empty text when it has none.
std::string method_name(const std::string& call);

}  // namespace bench

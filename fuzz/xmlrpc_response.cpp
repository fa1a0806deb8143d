// The client's road for a reply body: read_response, the ROS reply check and every
// conversion a caller applies to the value.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/check.hpp"
#include "graph/xmlrpc/conversions.hpp"
#include "graph/xmlrpc/ros_reply.hpp"
#include "graph/xmlrpc/value_reader.hpp"
#include "graph/xmlrpc/value_text.hpp"
#include "graph/xmlrpc/value_writer.hpp"

using namespace graph::xmlrpc;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const graph::Result<Response> response = read_response(body);

  if (response) {
    if (const Array* params = std::get_if<Array>(&*response)) {
      (void)to_protocol_answer(*params);
      // What we read, we must be able to write so that we read it again.
      const Value whole(*params);
      (void)render(whole);
      (void)describe(whole);
      FUZZ_CHECK(read_response(write_response(whole)).has_value());
    }
  }

  const graph::Result<Value> value = check_ros_reply(response);
  if (value) {
    (void)to_bool(*value);
    (void)to_texts(*value);
    (void)to_integer(*value);
  } else {
    const auto kind = value.error().kind();
    FUZZ_CHECK(kind == graph::ErrorKind::client_error || kind == graph::ErrorKind::server_error);
  }
  return 0;
}

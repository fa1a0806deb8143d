// The private-parameter value text to XML-RPC value conversion, and the value it
// gives written as setParam would send it.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/check.hpp"
#include "graph/xmlrpc/value_reader.hpp"
#include "graph/xmlrpc/value_writer.hpp"
#include "graph/xmlrpc/yaml_value.hpp"

using namespace graph::xmlrpc;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const graph::Result<Value> value = yaml_to_value(text);
  if (!value) {
    FUZZ_CHECK(value.error().kind() == graph::ErrorKind::bad_parameter_value);
    return 0;
  }
  (void)write_call("setParam", Array{Value("/listener"), Value("/listener/p"), *value});
  return 0;
}

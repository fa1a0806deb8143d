// The connection header reader: parse_header_fields on the T bytes of a header, and
// the writer's output read back.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz/check.hpp"
#include "graph/tcpros/header.hpp"

using namespace graph::tcpros;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view fields(reinterpret_cast<const char*>(data), size);
  const graph::Result<Header> header = parse_header_fields(fields);
  if (!header) {
    FUZZ_CHECK(header.error().kind() == graph::ErrorKind::protocol);
    return 0;
  }
  // Writing the fields read and reading them again gives the same header, keys
  // being the text before the first "=".
  std::vector<HeaderField> written;
  for (const auto& [key, value] : *header) {
    FUZZ_CHECK(key.find('=') == std::string::npos);
    written.push_back({key, value});
  }
  const std::string block = write_header(written);
  FUZZ_CHECK(block.size() >= 4);
  const graph::Result<Header> again = parse_header_fields(std::string_view(block).substr(4));
  FUZZ_CHECK(again.has_value() && *again == *header);
  return 0;
}

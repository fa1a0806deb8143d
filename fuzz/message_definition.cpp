// The message definition readers: the input as one .msg text, and as a full definition
// text whose sections are read back after writing them again.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/check.hpp"
#include "graph/msgs/definition_parser.hpp"
#include "graph/msgs/full_text_parser.hpp"

using namespace graph::msgs;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const graph::Result<MessageDefinition> definition = parse_definition("p/A", text, DefinitionSource{"fuzz"});
  if (!definition) {
    FUZZ_CHECK(definition.error().kind() == graph::ErrorKind::definition);
  } else {
    FUZZ_CHECK(definition->text == text);
  }

  const graph::Result<DefinitionSet> set = parse_full_text("p/A", text);
  if (!set) {
    FUZZ_CHECK(set.error().kind() == graph::ErrorKind::definition);
    return 0;
  }
  // A set that reads computes its sum and text, and the text reads back the same.
  FUZZ_CHECK(set->md5sum("p/A").has_value());
  const graph::Result<std::string> full_text = set->full_text("p/A");
  FUZZ_CHECK(full_text.has_value());
  const graph::Result<DefinitionSet> again = parse_full_text("p/A", *full_text);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->full_text("p/A") == *full_text);
  FUZZ_CHECK(again->md5sum("p/A") == set->md5sum("p/A"));
  return 0;
}

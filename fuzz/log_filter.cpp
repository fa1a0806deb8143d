// The GRAPH_LOG filter setting parser, and the filter it builds asked about a few
// components and texts.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/check.hpp"
#include "graph/log/filter.hpp"

using namespace graph::log;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view setting(reinterpret_cast<const char*>(data), size);
  const ParsedFilter parsed = parse_filter(setting);
  const Filter& filter = parsed.filter;
  FUZZ_CHECK(!filter.directives().empty());
  for (std::size_t i = 1; i < filter.directives().size(); ++i) {
    const auto length = [](const Directive& d) { return d.prefix ? d.prefix->size() : 0; };
    FUZZ_CHECK(length(filter.directives()[i - 1]) <= length(filter.directives()[i]));
  }
  // The input also serves as component name and text, so that prefixes and the text
  // filter meet matching subjects.
  for (std::string_view component : {std::string_view("graph::tcpros::subscription"), setting}) {
    for (Level level : {Level::error, Level::warn, Level::info, Level::debug, Level::trace}) {
      const bool kept = filter.keeps(level, component, setting);
      FUZZ_CHECK(!kept || filter.keeps_level(level, component));
    }
  }
  return 0;
}

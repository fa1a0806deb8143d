#include "graph/msgs/full_text_parser.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "graph/msgs/definition_parser.hpp"
#include "graph/util/concat.hpp"

namespace graph::msgs {
namespace {

using util::concat;

// What the errors name as the text's source: the connection header field it came in.
constexpr std::string_view kSourceName = "message_definition";
constexpr std::string_view kSectionPrefix = "MSG: ";

std::string_view without_carriage_return(std::string_view line) {
  return line.ends_with('\r') ? line.substr(0, line.size() - 1) : line;
}

// A separator: "=" only, at least three (the tools write 80).
bool is_section_rule(std::string_view line) {
  line = without_carriage_return(line);
  return line.size() >= 3 && line.find_first_not_of('=') == std::string_view::npos;
}

struct Section {
  std::string_view type;
  std::size_t first_line = 1;  // of its text
  std::size_t begin = 0;       // of its text within the whole text
  std::size_t end = 0;
};

std::unexpected<Error> error_at(std::size_t line, std::string_view what) {
  return fail(ErrorKind::definition, concat(kSourceName, ":", line, ": ", what));
}

}  // namespace

Result<DefinitionSet> parse_full_text(std::string_view type, std::string_view full_text) {
  std::vector<Section> sections{{type, 1, 0, full_text.size()}};
  std::size_t line_number = 0;
  std::size_t at = 0;
  // The next line (without its line feed) and where it begins; false after the last.
  const auto next_line = [&](std::string_view& line, std::size_t& begin) {
    if (at > full_text.size()) return false;
    begin = at;
    const std::size_t end = std::min(full_text.find('\n', at), full_text.size());
    line = full_text.substr(at, end - at);
    at = end + 1;
    ++line_number;
    return true;
  };
  std::string_view line;
  std::size_t begin = 0;
  while (next_line(line, begin)) {
    if (!is_section_rule(line)) continue;
    // The line feed before the separator belongs to it, not to the section it ends.
    Section& ended = sections.back();
    ended.end = std::max(ended.begin, begin == 0 ? begin : begin - 1);

    const std::size_t heading_line = line_number + 1;
    std::string_view heading;
    if (!next_line(heading, begin) || !without_carriage_return(heading).starts_with(kSectionPrefix))
      return error_at(heading_line, concat("expected '", kSectionPrefix, "package/Type' after the separator"));
    const std::string_view section_type = without_carriage_return(heading).substr(kSectionPrefix.size());
    if (!is_message_type_name(section_type))
      return error_at(heading_line, concat("bad message type name '", section_type, "'"));
    for (const Section& seen : sections) {
      if (seen.type == section_type)
        return error_at(heading_line, concat("message type '", section_type, "' is defined already"));
    }
    sections.push_back({section_type, line_number + 1, std::min(at, full_text.size()), full_text.size()});
  }

  DefinitionSet set;
  for (const Section& section : sections) {
    Result<MessageDefinition> definition =
        parse_definition(section.type, full_text.substr(section.begin, section.end - section.begin),
                         DefinitionSource{kSourceName, section.first_line});
    if (!definition) return forward_error(definition);
    if (Status added = set.add(std::move(*definition)); !added) return forward_error(added);
  }
  if (Status checked = set.check(type); !checked) return forward_error(checked);
  return set;
}

}  // namespace graph::msgs

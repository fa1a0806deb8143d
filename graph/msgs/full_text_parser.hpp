#pragma once
// The reverse of DefinitionSet::full_text: a full definition text, as a publisher's
// connection header carries it in `message_definition`, read back into definitions.
// Pure: no I/O.

#include <string_view>

#include "graph/error/error.hpp"
#include "graph/msgs/definition_set.hpp"

namespace graph::msgs {

// Reads `full_text` as the definition of `type`: the text up to the first separator is
// `type`'s own; each separator (a line of "=" only, 80 of them as the tools write it)
// is followed by a line "MSG: package/Type" and that type's text. Bare names resolve
// against the package of the section they appear in; `Header` is std_msgs/Header.
// The set holds `type` first, then the sections in order, and check(type) holds for
// it. Errors (ErrorKind::definition) name the line within the whole text:
//   "message_definition:14: unknown built-in type 'flaot32'"
Result<DefinitionSet> parse_full_text(std::string_view type, std::string_view full_text);

}  // namespace graph::msgs

#pragma once
// Name resolution: any name text the node uses, made global against the node's
// identity. Remappings are not applied here (see resolver.hpp).

#include <string_view>

#include "graph/error/error.hpp"
#include "graph/names/global_name.hpp"
#include "graph/names/identity.hpp"

namespace graph::names {

// Resolves `text`: the empty text is the empty-name error; a text beginning with
// "/" is global; one beginning with "~" is private, the rest placed under the full
// name ("~" alone is the full name, ~news is /listener/news); anything else is
// relative, placed under the node namespace. The outcome is then checked as
// GlobalName::from_path says (a//b and ~/x: empty name; a.b, a-b, blanks, non-ASCII:
// illegal character naming the segment; /a/b/ is /a/b). Pure; any thread.
Result<GlobalName> resolve(std::string_view text, const Identity& identity);

}  // namespace graph::names

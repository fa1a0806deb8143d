/*
 * Makes a name global by choosing a prefix from its first character; GlobalName::from_path then
 * checks the result.
 */
#include "graph/names/resolve.hpp"

#include "graph/names/naming_error.hpp"
#include "graph/util/concat.hpp"

namespace graph::names {

Result<GlobalName> resolve(std::string_view text, const Identity& identity) {
  // Without this check, empty text would become the namespace plus a trailing slash.
  if (text.empty()) return fail(empty_name_error());
  if (text.starts_with('/')) return GlobalName::from_path(text);
  if (text.starts_with('~')) return GlobalName::from_path(util::concat(identity.full_name.text(), "/", text.substr(1)));
  return GlobalName::from_path(util::concat(identity.node_namespace.text(), "/", text));
}

}  // namespace graph::names

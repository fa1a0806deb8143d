#pragma once
// One column for both outcomes of a naming call: the global name's text on
// success ("" for the root), or the error as reports render it on failure.

#include <string>
#include <string_view>

#include "graph/error/error.hpp"
#include "graph/names/global_name.hpp"

namespace graph::names::test {

inline std::string shown(const Result<GlobalName>& result) { return result ? result->text() : result.error().render(); }

inline const std::string kEmptyName = "naming error: Name in path is empty";
inline const std::string kRootHasNoParent = "naming error: Path has no parent due to being root path";
inline std::string illegal(std::string_view argument) {
  return "naming error: Illegal character in '" + std::string(argument) +
         "' - limited to letters, numbers and underscores";
}

}  // namespace graph::names::test

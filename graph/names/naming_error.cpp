/*
 * Builds each naming error from its fixed text; only the illegal-character text is assembled, with
 * the offending argument placed between prefix and suffix.
 */
#include "graph/names/naming_error.hpp"

#include "graph/util/concat.hpp"

namespace graph::names {

Error empty_name_error() { return Error(ErrorKind::naming, std::string(kEmptyNameText)); }

Error illegal_character_error(std::string_view argument) {
  return Error(ErrorKind::naming, util::concat(kIllegalCharacterPrefix, argument, kIllegalCharacterSuffix));
}

Error root_has_no_parent_error() { return Error(ErrorKind::naming, std::string(kRootHasNoParentText)); }

}  // namespace graph::names

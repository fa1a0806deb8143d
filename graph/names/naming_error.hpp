#pragma once
// The three ways a text can fail to be a graph name. They travel as graph::Error
// with ErrorKind::naming; the texts are the ones users see in a diagnostics line
// or in the report of a failed initialisation.

#include <string_view>

#include "graph/error/error.hpp"

namespace graph::names {

inline constexpr std::string_view kEmptyNameText = "Name in path is empty";
// Written around the offending segment (or node name): prefix, argument, suffix.
inline constexpr std::string_view kIllegalCharacterPrefix = "Illegal character in '";
inline constexpr std::string_view kIllegalCharacterSuffix = "' - limited to letters, numbers and underscores";
inline constexpr std::string_view kRootHasNoParentText = "Path has no parent due to being root path";

// A segment of a name is empty (for example the middle of "a//b").
Error empty_name_error();

// `argument` holds a character that no segment may hold; the argument is the
// offending segment, or the whole node name when that contains "/".
Error illegal_character_error(std::string_view argument);

// The parent of the root was asked for (for example a node whose full name is the root).
Error root_has_no_parent_error();

}  // namespace graph::names

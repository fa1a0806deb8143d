#pragma once
// Loads message definitions from .msg files into a DefinitionSet. The layout is that of
// ROS 1 packages: <root>/<package>/msg/<Type>.msg; Debian installs them under
// /usr/share. Blocks on the file system; a file over kMaxDefinitionFileSize is refused.

#include <cstddef>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "graph/error/error.hpp"
#include "graph/msgs/definition_set.hpp"

namespace graph::msgs {

// The largest .msg file read (the standard ones are under 16 KiB).
inline constexpr std::size_t kMaxDefinitionFileSize = 1024 * 1024;

// The roots searched when none are given: /usr/share.
std::vector<std::filesystem::path> default_definition_roots();

// Reads `file` as the definition of <package>/<the file's stem>, and adds it.
// Fails (ErrorKind::io) when it cannot be read, (ErrorKind::definition) when it does
// not parse or the type is in the set already.
Status load_definition_file(DefinitionSet& set, const std::filesystem::path& file, std::string_view package);

// Adds every <Type>.msg of <root>/<package>/msg/ from the first root that has that
// folder, in the order of the file names. Fails when no root has it:
//   "no message package 'pkg' (looked in /usr/share/pkg/msg)"
Status load_package(DefinitionSet& set, std::string_view package, std::span<const std::filesystem::path> roots);

// Loads the package of `type` and the packages of every type it uses, transitively
// (packages in the set already are not read again), then check()s `type`.
Status load_type(DefinitionSet& set, std::string_view type, std::span<const std::filesystem::path> roots);

}  // namespace graph::msgs

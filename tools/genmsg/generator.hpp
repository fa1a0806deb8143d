#pragma once
// The C++ of one generated message type: a header with the struct (its constants and
// fields, named and ordered as the definition writes them) and its MessageTraits, and
// a source file with the type identity and the codec's field steps. Pure: the caller
// reads the definitions and writes the files.

#include <string>
#include <string_view>

#include "graph/error/error.hpp"
#include "graph/msgs/definition_set.hpp"

namespace genmsg {

struct GeneratedType {
  std::string header_path;  // <package>/<Type>.hpp, relative to the include folder
  std::string header;
  std::string source_path;  // <package>/<Type>.cpp
  std::string source;
};

// The files of `type` (package/Type), which the set holds with every type it uses.
// Fails (ErrorKind::definition) when the set cannot give its MD5 sum or full text.
graph::Result<GeneratedType> generate(const graph::msgs::DefinitionSet& set, std::string_view type);

// A name as C++ can carry it: a C++ keyword gets a trailing "_" (`delete` → `delete_`).
std::string cpp_name(std::string_view name);

// `text` as a C++ string literal, cut into one literal per line so that long texts read
// (and compile) line by line: bytes outside printable ASCII as octal escapes.
std::string string_literal(std::string_view text, std::string_view indent);

}  // namespace genmsg

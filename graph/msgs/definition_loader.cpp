/*
 * Turns .msg files on disk into entries of a DefinitionSet. A file is read whole, parsed under a
 * type name made from its package and stem, and added; loading a package repeats that over one
 * folder. Loading a type goes further: it follows the nested types of the fields, reads each
 * package they need at most once, and ends with the set's own check. The first failure stops the
 * work, and definitions added before it stay in the set.
 */
#include "graph/msgs/definition_loader.hpp"

#include <algorithm>
#include <deque>
#include <fstream>
#include <set>
#include <string>
#include <system_error>

#include "graph/msgs/definition_parser.hpp"
#include "graph/util/concat.hpp"

namespace graph::msgs {
namespace {

using util::concat;
namespace fs = std::filesystem;

constexpr std::string_view kDefinitionExtension = ".msg";

// The size is checked before the buffer is allocated, so an oversized file costs no memory. A file
// that shrinks between the two steps fails in `read`; of one that grows, only the first `size`
// bytes are returned.
Result<std::string> read_file(const fs::path& file) {
  std::error_code code;
  const std::uintmax_t size = fs::file_size(file, code);
  if (code) return fail(ErrorKind::io, concat("cannot read '", file.generic_string(), "': ", code.message()));
  if (size > kMaxDefinitionFileSize)
    return fail(ErrorKind::io,
                concat("cannot read '", file.generic_string(), "': larger than ", kMaxDefinitionFileSize, " bytes"));
  std::ifstream in(file, std::ios::binary);
  std::string text(static_cast<std::size_t>(size), '\0');
  if (!in || !in.read(text.data(), static_cast<std::streamsize>(text.size())))
    return fail(ErrorKind::io, concat("cannot read '", file.generic_string(), "'"));
  return text;
}

// A second slash is refused too: "a/b" becomes "a/b/A", and the part after its first slash, "b/A",
// is no plain name.
bool is_package_name(std::string_view package) {
  // A package name is a type name's first half; the check keeps "../x" out of paths.
  return is_message_type_name(concat(package, "/A"));
}

}  // namespace

std::vector<fs::path> default_definition_roots() { return {fs::path("/usr/share")}; }

Status load_definition_file(DefinitionSet& set, const fs::path& file, std::string_view package) {
  const std::string source = file.generic_string();
  Result<std::string> text = read_file(file);
  if (!text) return forward_error(text);
  Result<MessageDefinition> definition =
      parse_definition(concat(package, "/", file.stem().string()), *text, DefinitionSource{source});
  if (!definition) return forward_error(definition);
  return set.add(std::move(*definition));
}

Status load_package(DefinitionSet& set, std::string_view package, std::span<const fs::path> roots) {
  if (!is_package_name(package)) return fail(ErrorKind::definition, concat("bad package name '", package, "'"));
  std::string looked;
  for (const fs::path& root : roots) {
    const fs::path folder = root / std::string(package) / "msg";
    std::error_code code;
    // An error here counts as a missing folder, so the next root is tried.
    if (!fs::is_directory(folder, code)) {
      looked += concat(looked.empty() ? "" : ", ", folder.generic_string());
      continue;
    }
    std::vector<fs::path> files;
    // `increment` reports through `code` instead of throwing; the loop stops on it, and the check
    // below tells a failed listing from a finished one.
    for (fs::directory_iterator entry(folder, code), end; !code && entry != end; entry.increment(code)) {
      if (entry->path().extension() == kDefinitionExtension) files.push_back(entry->path());
    }
    if (code) return fail(ErrorKind::io, concat("cannot list '", folder.generic_string(), "': ", code.message()));
    // Directory order is unspecified; sorting makes the order in the set, and which error comes
    // first, repeatable.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      if (Status loaded = load_definition_file(set, file, package); !loaded) return loaded;
    }
    // The first root with the folder ends the search, even when the folder holds no .msg file;
    // later roots are not merged in.
    return {};
  }
  return fail(ErrorKind::definition, concat("no message package '", package, "' (looked in ", looked, ")"));
}

Status load_type(DefinitionSet& set, std::string_view type, std::span<const fs::path> roots) {
  if (!is_message_type_name(type)) return fail(ErrorKind::definition, concat("bad message type name '", type, "'"));
  std::set<std::string, std::less<>> packages;
  for (const auto& definition : set.definitions()) packages.emplace(definition.package());
  // Holds every type ever queued, so that types which use each other cannot keep the loop going.
  std::set<std::string, std::less<>> seen{std::string(type)};
  // In the order of use, so that packages are read in that order too.
  std::deque<std::string> pending{std::string(type)};
  while (!pending.empty()) {
    const std::string next = std::move(pending.front());
    pending.pop_front();
    if (set.find(next) == nullptr) {
      const std::string package = next.substr(0, next.find('/'));
      // A type missing from a package read already stays missing; check() names it.
      if (!packages.insert(package).second) continue;
      if (Status loaded = load_package(set, package, roots); !loaded) return loaded;
    }
    // Looked up again because the load above may have added it.
    const MessageDefinition* definition = set.find(next);
    if (definition == nullptr) continue;
    for (const Field& field : definition->fields) {
      if (!field.type.builtin && seen.insert(field.type.message).second) pending.push_back(field.type.message);
    }
  }
  return set.check(type);
}

}  // namespace graph::msgs

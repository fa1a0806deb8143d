// Prints what our message definitions compute for every type of the packages named on
// the command line, for a comparison with the standard tools' output: per type a line
// "<type> <md5 sum> <byte count of the full text>", then the full text and a line feed.
// Definitions are looked up in the default roots, or in those given with `--root DIR`
// (repeatable, before the packages). Exits with status 1 and the error on standard
// error at the first failure. Standard output is binary on Windows too, so that the
// counts hold there.

#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "graph/msgs/definition_loader.hpp"
#include "tests/support/binary_stdout.hpp"

namespace {

int failed(const graph::Error& error) {
  std::cerr << error.render() << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> roots;
  std::vector<std::string> packages;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--root" && i + 1 < argc) roots.emplace_back(argv[++i]);
    else packages.emplace_back(argument);
  }
  if (roots.empty()) roots = graph::msgs::default_definition_roots();
  if (!graph::test::binary_stdout()) {
    std::cerr << "standard output cannot be made binary\n";
    return 1;
  }

  graph::msgs::DefinitionSet set;
  std::vector<std::string> types;
  for (const std::string& package : packages) {
    const std::size_t before = set.definitions().size();
    if (graph::Status loaded = graph::msgs::load_package(set, package, roots); !loaded) return failed(loaded.error());
    for (std::size_t i = before; i < set.definitions().size(); ++i) types.push_back(set.definitions()[i].type);
  }
  for (const std::string& type : types) {
    // The packages of the types it uses, when they were not named.
    if (graph::Status loaded = graph::msgs::load_type(set, type, roots); !loaded) return failed(loaded.error());
    graph::Result<std::string> md5sum = set.md5sum(type);
    if (!md5sum) return failed(md5sum.error());
    graph::Result<std::string> full_text = set.full_text(type);
    if (!full_text) return failed(full_text.error());
    std::cout << type << " " << *md5sum << " " << full_text->size() << "\n" << *full_text << "\n";
  }
  return std::cout.flush() ? 0 : 1;
}

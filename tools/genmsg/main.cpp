// graph_genmsg: the C++ message types of one package, from its .msg files.
//   graph_genmsg --package PKG --output DIR [--dependency PKG=FILE]... FILE...
// Reads each FILE as a type of PKG (its name the file's stem) and each dependency as a
// type of its own package, then writes, for each type of PKG, DIR/include/PKG/Type.hpp
// and DIR/src/PKG/Type.cpp. A file is written only when its text changes, so that what
// includes it is not compiled again for nothing. Any fault (a file that does not read,
// an unknown or cyclic type) is written to standard error as the library renders its
// errors, and the status is 1; 2 for a wrong command line.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "graph/error/error.hpp"
#include "graph/msgs/definition_loader.hpp"
#include "graph/msgs/definition_set.hpp"
#include "tools/genmsg/generator.hpp"

namespace {

constexpr std::string_view kUsage =
    "usage: graph_genmsg --package PKG --output DIR [--dependency PKG=FILE]... FILE...\n";

struct Request {
  std::string package;
  std::filesystem::path output;
  std::vector<std::pair<std::string, std::filesystem::path>> dependencies;
  std::vector<std::filesystem::path> files;
};

bool parse(int argc, char** argv, Request& request) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--package" && has_value) {
      request.package = argv[++i];
    } else if (arg == "--output" && has_value) {
      request.output = argv[++i];
    } else if (arg == "--dependency" && has_value) {
      const std::string_view value = argv[++i];
      const auto equals = value.find('=');
      if (equals == std::string_view::npos || equals == 0) return false;
      request.dependencies.emplace_back(std::string(value.substr(0, equals)), value.substr(equals + 1));
    } else if (arg.starts_with("--")) {
      return false;
    } else {
      request.files.emplace_back(arg);
    }
  }
  return !request.package.empty() && !request.output.empty() && !request.files.empty();
}

graph::Status write_if_changed(const std::filesystem::path& path, const std::string& text) {
  {
    std::ifstream existing(path, std::ios::binary);
    if (existing) {
      std::ostringstream held;
      held << existing.rdbuf();
      if (held.str() == text) return {};
    }
  }
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) return graph::fail(graph::ErrorKind::io, "cannot write " + path.string());
  return {};
}

graph::Status run(const Request& request) {
  graph::msgs::DefinitionSet set;
  std::vector<std::string> own;
  for (const auto& file : request.files) {
    if (auto loaded = graph::msgs::load_definition_file(set, file, request.package); !loaded) return loaded;
    own.push_back(request.package + "/" + file.stem().string());
  }
  for (const auto& [package, file] : request.dependencies)
    if (auto loaded = graph::msgs::load_definition_file(set, file, package); !loaded) return loaded;
  for (const auto& type : own) {
    auto generated = genmsg::generate(set, type);
    if (!generated) return graph::forward_error(generated);
    if (auto written = write_if_changed(request.output / "include" / generated->header_path, generated->header);
        !written)
      return written;
    if (auto written = write_if_changed(request.output / "src" / generated->source_path, generated->source); !written)
      return written;
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  Request request;
  if (!parse(argc, argv, request)) {
    std::cerr << kUsage;
    return 2;
  }
  if (auto done = run(request); !done) {
    std::cerr << "graph_genmsg: " << done.error().render() << "\n";
    return 1;
  }
  return 0;
}

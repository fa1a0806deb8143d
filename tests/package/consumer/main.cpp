// Initialises a node against the master that ROS_MASTER_URI names, under the name
// given by "__name:=" (default "consumer"), and prints "node name: " and the node's
// full name, resolved by the library. Exits with status 1 when init fails.
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "graph/error/error.hpp"
#include "graph/node/node.hpp"

namespace {

constexpr std::string_view kDefaultName = "consumer";
constexpr std::string_view kNodeNameLine = "node name: ";
// A private name resolves under the node's full name: "~probe" is <full name>/probe.
constexpr std::string_view kProbe = "probe";

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  if (auto initialised = graph::node::init(args, kDefaultName, false); !initialised) {
    std::cerr << "init failed: " << initialised.error().render() << std::endl;
    return 1;
  }
  const auto probe = graph::node::param("~" + std::string(kProbe));
  const std::string suffix = "/" + std::string(kProbe);
  if (!probe || !probe->key().ends_with(suffix)) {
    std::cerr << "the node has no name to resolve private names under" << std::endl;
    return 1;
  }
  const std::string& key = probe->key();
  std::cout << kNodeNameLine << key.substr(0, key.size() - suffix.size()) << std::endl;
  return 0;
}

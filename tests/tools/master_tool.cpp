// Makes one master call given on the command line and prints its outcome, for the
// process-level tests of the master client.
//
//   master_tool [--caller ID] [--api URI] METHOD ARG...
//     setParam KEY YAML_TEXT | getParam KEY | registerSubscriber TOPIC TYPE |
//     registerPublisher TOPIC TYPE | unregisterSubscriber TOPIC | unregisterPublisher TOPIC
//
// The master is $ROS_MASTER_URI. Success prints "ok" and then the value, one line per
// element of a list; a failure prints "failed: <error text>" and exits with 1; wrong
// usage exits with 2.

#include <string>
#include <vector>

#include "graph/os/platform.hpp"
#include "graph/util/concat.hpp"
#include "graph/xmlrpc/master.hpp"
#include "graph/xmlrpc/yaml_value.hpp"

namespace {

using graph::os::Stream;

void line(std::string_view text) { (void)graph::os::write(Stream::out, graph::util::concat(text, "\n")); }

int usage() {
  (void)graph::os::write(Stream::err, "usage: master_tool [--caller ID] [--api URI] METHOD ARG...\n");
  return 2;
}

int failed(const graph::Error& error) {
  line(graph::util::concat("failed: ", error.text()));
  return 1;
}

template <class T>
int report(const graph::Result<T>& result, auto print) {
  if (!result) return failed(result.error());
  line("ok");
  print(*result);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  auto arguments = graph::os::arguments(argc, argv);
  if (!arguments) return usage();
  std::vector<std::string> args(arguments->begin() + 1, arguments->end());
  std::string caller = "/master_tool";
  std::string api = "http://localhost:1/";
  while (args.size() >= 2 && (args[0] == "--caller" || args[0] == "--api")) {
    (args[0] == "--caller" ? caller : api) = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) return usage();
  auto master_uri = graph::os::env("ROS_MASTER_URI");
  if (!master_uri) return usage();
  graph::xmlrpc::Master master(*master_uri, caller, api);

  const std::string& method = args[0];
  auto texts = [](const std::vector<std::string>& list) {
    for (const auto& text : list) line(text);
  };
  auto number = [](std::int64_t n) { line(std::to_string(n)); };
  if (method == "setParam" && args.size() == 3) {
    auto value = graph::xmlrpc::yaml_to_value(args[2]);
    if (!value) return failed(value.error());
    auto done = master.set_param(args[1], *value);
    if (!done) return failed(done.error());
    line("ok");
    return 0;
  }
  if (method == "getParam" && args.size() == 2)
    return report(master.get_param(args[1]), [](bool b) { line(b ? "true" : "false"); });
  if (method == "registerSubscriber" && args.size() == 3)
    return report(master.register_subscriber(args[1], args[2]), texts);
  if (method == "registerPublisher" && args.size() == 3)
    return report(master.register_publisher(args[1], args[2]), texts);
  if (method == "unregisterSubscriber" && args.size() == 2)
    return report(master.unregister_subscriber(args[1]), number);
  if (method == "unregisterPublisher" && args.size() == 2) return report(master.unregister_publisher(args[1]), number);
  return usage();
}

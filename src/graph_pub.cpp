// graph-pub: publishes a message of any type of the shipped packages, its values given
// as YAML as rostopic pub takes them, until a shutdown is requested: latched once
// (the default), at a rate (-r), or once, latched and held for 3 seconds (-1).
//
//   graph-pub TOPIC TYPE [VALUES...] [-r RATE] [-1] [-l] [special args]
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "graph/fatal/fatal.hpp"
#include "graph/log/switch_on.hpp"
#include "graph/node/node.hpp"
#include "graph/node/runtime_type.hpp"
#include "graph/os/process.hpp"

using namespace graph;

// The definitions of the shipped packages, built in (graph_pub_definitions.cpp).
extern const std::span<const node::DefinitionText> kShippedDefinitions;

namespace {

constexpr std::string_view kUsage = "usage: graph-pub TOPIC TYPE [VALUES...] [-r RATE] [-1] [-l] [special args]\n";
constexpr int kUsageStatus = 2;
constexpr int kFailureStatus = 1;
// How long -1 keeps its latched message for subscribers that come later, as rostopic.
constexpr std::chrono::seconds kOnceHeldFor{3};
// Per subscriber, as rostopic pub's publisher.
constexpr std::size_t kQueueSize = 100;

struct Command {
  std::string topic;
  std::string type;
  std::vector<std::string> values;  // YAML documents
  std::optional<double> rate;       // -r
  bool once = false;                // -1
  bool latch = false;               // -l
};

[[noreturn]] void usage_error(std::string_view text) {
  (void)os::write(os::Stream::err, "graph-pub: " + std::string(text) + "\n" + std::string(kUsage));
  std::exit(kUsageStatus);
}

[[noreturn]] void failure(std::string_view text) {
  (void)os::write(os::Stream::err, "graph-pub: " + std::string(text) + "\n");
  std::exit(kFailureStatus);
}

std::optional<double> positive_rate(const std::string& text) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value <= 0) return std::nullopt;
  return value;
}

// Our own arguments; the special ones (with ":=") are the node's. After "--" every
// argument is a value (a YAML document that starts with '-').
Command parse(const std::vector<std::string>& args) {
  Command command;
  std::vector<std::string> positional;
  bool options_end = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.find(":=") != std::string::npos && !arg.starts_with("{")) continue;
    if (options_end || !arg.starts_with("-") || arg == "-") {
      positional.push_back(arg);
    } else if (arg == "--") {
      options_end = true;
    } else if (arg == "-h" || arg == "--help") {
      (void)os::write(os::Stream::out, kUsage);
      std::exit(0);
    } else if (arg == "-1" || arg == "--once") {
      command.once = true;
    } else if (arg == "-l" || arg == "--latch") {
      command.latch = true;
    } else if (arg == "-r" || arg.starts_with("-r") || arg.starts_with("--rate=")) {
      const std::string text = arg == "-r"                  ? (i + 1 < args.size() ? args[++i] : "")
                               : arg.starts_with("--rate=") ? arg.substr(7)
                                                            : arg.substr(2);
      command.rate = positive_rate(text);
      if (!command.rate) usage_error("-r takes a positive number of messages per second, not '" + text + "'");
    } else {
      usage_error("unknown option '" + arg + "'");
    }
  }
  if (positional.empty()) usage_error("which topic?");
  if (positional.size() < 2) usage_error("which message type?");
  if (command.once && command.rate) usage_error("-1 and -r exclude each other");
  command.topic = positional[0];
  command.type = positional[1];
  command.values.assign(positional.begin() + 2, positional.end());
  return command;
}

// An anonymous name as rostopic's: the program, the process id and the start in
// milliseconds, so that several can run at once.
std::string anonymous_name() {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  return "graph_pub_" + std::to_string(os::process_id()) + "_" + std::to_string(ms.count());
}

// Sleeps in short steps until `until` or a shutdown request (the signal is polled).
void hold(std::optional<std::chrono::steady_clock::time_point> until) {
  while (node::ok() && (!until || std::chrono::steady_clock::now() < *until))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

void publish(const node::RuntimeType& type, node::Publication& publication, const std::string& frame) {
  if (auto published = type.publish(publication, frame); !published)
    failure("cannot publish: " + published.error().render());
}

}  // namespace

int main(int argc, char** argv) {
  auto args = os::arguments(argc, argv);
  if (!args) fatal_stop(args.error().text());
  const Command command = parse(*args);
  // The type and the message first: their errors need no master.
  auto type = node::RuntimeType::find(command.type, kShippedDefinitions);
  if (!type) failure("cannot load message type '" + command.type + "': " + type.error().render());
  auto frame = type->frame_from_yaml(command.values);
  if (!frame) failure("bad values for " + command.type + ": " + frame.error().render());

  log::switch_on();
  if (auto initialised = node::init(*args, anonymous_name(), true); !initialised)
    fatal_stop("ROS init failed!: " + initialised.error().render());
  // Latched unless published at a rate (then with -l only), as rostopic pub.
  const bool latch = !command.rate || command.latch;
  auto advertised = node::advertise(command.topic, *type, kQueueSize, latch);
  if (!advertised) failure("cannot advertise '" + command.topic + "': " + advertised.error().render());
  node::Publication publication = std::move(*advertised);

  if (command.rate) {
    node::Rate rate(*command.rate);
    while (node::ok()) {
      publish(*type, publication, *frame);
      rate.sleep();
    }
  } else if (command.once) {
    publish(*type, publication, *frame);
    (void)os::write(os::Stream::out, "publishing and latching message for 3.0 seconds\n");
    hold(std::chrono::steady_clock::now() + kOnceHeldFor);
  } else {
    publish(*type, publication, *frame);
    (void)os::write(os::Stream::out, "publishing and latching message. Press ctrl-C to terminate\n");
    hold(std::nullopt);
  }
  if (node::ok()) node::shutdown();
  publication.release();
  return 0;
}

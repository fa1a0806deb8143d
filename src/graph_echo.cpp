// graph-echo: prints the messages of one topic, of whatever type its publishers send,
// as `rostopic echo` prints them, until COUNT messages have been printed (-n) or a
// shutdown is requested.
//
//   graph-echo TOPIC [-n COUNT] [--noarr] [--nostr] [special args]
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "graph/echo/echo.hpp"
#include "graph/fatal/fatal.hpp"
#include "graph/log/switch_on.hpp"
#include "graph/node/node.hpp"
#include "graph/os/process.hpp"

using namespace graph;

namespace {

constexpr std::string_view kUsage = "usage: graph-echo TOPIC [-n COUNT] [--noarr] [--nostr] [special args]\n";
constexpr int kUsageStatus = 2;
// Frames waiting for the printer: enough for the bursts of a bag being played.
constexpr std::size_t kQueueSize = 100;

struct Command {
  std::string topic;
  std::optional<std::uint64_t> count;  // -n
  echo::EchoOptions options;
};

[[noreturn]] void usage_error(std::string_view text) {
  (void)os::write(os::Stream::err, "graph-echo: " + std::string(text) + "\n" + std::string(kUsage));
  std::exit(kUsageStatus);
}

std::optional<std::uint64_t> positive_count(const std::string& text) {
  std::uint64_t value = 0;
  if (text.empty() || text.size() > 18) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value == 0) return std::nullopt;
  return value;
}

// Our own arguments; the special ones (with ":=") are the node's.
Command parse(const std::vector<std::string>& args) {
  Command command;
  bool have_topic = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.find(":=") != std::string::npos) continue;
    if (arg == "-h" || arg == "--help") {
      (void)os::write(os::Stream::out, kUsage);
      std::exit(0);
    }
    if (arg == "--noarr") {
      command.options.no_arrays = true;
    } else if (arg == "--nostr") {
      command.options.no_strings = true;
    } else if (arg == "-n" || arg.starts_with("-n")) {
      const std::string text = arg == "-n" ? (i + 1 < args.size() ? args[++i] : "") : arg.substr(2);
      command.count = positive_count(text);
      if (!command.count) usage_error("-n takes a positive number of messages, not '" + text + "'");
    } else if (arg.starts_with("-")) {
      usage_error("unknown option '" + arg + "'");
    } else if (have_topic) {
      usage_error("one topic only ('" + command.topic + "', then '" + arg + "')");
    } else {
      command.topic = arg;
      have_topic = true;
    }
  }
  if (!have_topic) usage_error("which topic?");
  return command;
}

// An anonymous name as rostopic's: the program, the process id and the start in
// milliseconds, so that several can run at once.
std::string anonymous_name() {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  return "graph_echo_" + std::to_string(os::process_id()) + "_" + std::to_string(ms.count());
}

// What the callback thread tells the main thread: COUNT messages have been printed.
struct Progress {
  std::mutex mutex;
  std::condition_variable done_changed;
  bool done = false;
  std::uint64_t printed = 0;  // the callback thread's alone
};

}  // namespace

int main(int argc, char** argv) {
  auto args = os::arguments(argc, argv);
  if (!args) fatal_stop(args.error().text());
  const Command command = parse(*args);
  log::switch_on();
  if (auto initialised = node::init(*args, anonymous_name(), true); !initialised)
    fatal_stop("ROS init failed!: " + initialised.error().render());

  Progress progress;
  echo::MessagePrinter printer(command.options);
  auto subscribed = node::subscribe_any(command.topic, kQueueSize,
                                        [&](std::string_view payload, const node::PublisherType& type) -> Status {
                                          if (command.count && progress.printed >= *command.count) return {};
                                          auto text = printer.print(type.name, type.definition, payload);
                                          if (!text) return Status(forward_error(text));
                                          if (auto written = os::write(os::Stream::out, *text); !written)
                                            return written;
                                          if (command.count && ++progress.printed == *command.count) {
                                            std::lock_guard lock(progress.mutex);
                                            progress.done = true;
                                            progress.done_changed.notify_all();
                                          }
                                          return {};
                                        });
  if (!subscribed) fatal_stop("Failed to subscribe to '" + command.topic + "': " + subscribed.error().render());
  node::Subscription subscription = std::move(*subscribed);
  {
    std::unique_lock lock(progress.mutex);
    // The shutdown signal is polled: a console event sets it on a thread of its own.
    while (node::ok() && !progress.done) progress.done_changed.wait_for(lock, std::chrono::milliseconds(100));
  }
  if (node::ok()) node::shutdown();
  subscription.release();
  return 0;
}

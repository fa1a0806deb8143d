// Drives the platform layer from the command line for process-level tests.
//   os_probe args ...          one line per argument, or the argument-list error
//   os_probe env NAME...       "NAME=<value>" or "NAME unset" per name
//   os_probe host              the host name
//   os_probe terminal          "out=<0|1> err=<0|1>"
//   os_probe colour            one line with the SGR sequences of an error diagnostic
//   os_probe status            writes a line to stdout, tells on stderr how that went
//   os_probe lines             four threads writing whole lines to stdout at once
//   os_probe fatal [NAME|-]    a fatal stop on the main thread, or on a worker
//                              thread named NAME (- leaves it unnamed)
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "graph/fatal/fatal.hpp"
#include "graph/os/platform.hpp"
#include "graph/os/thread_name.hpp"
#include "graph/util/concat.hpp"

using namespace graph;

namespace {

void print(std::string_view line) { (void)os::write(os::Stream::out, graph::util::concat(line, "\n")); }

[[gnu::noinline]] void fail_deep_inside(std::string_view message) { fatal_stop(message); }

}  // namespace

int main(int argc, char** argv) {
  auto args = os::arguments(argc, argv);
  if (!args) {
    print(util::concat("error: ", args.error().text()));
    return 2;
  }
  std::vector<std::string>& a = *args;
  std::string_view command = a.size() > 1 ? std::string_view(a[1]) : "";
  if (command == "args") {
    for (std::size_t i = 2; i < a.size(); ++i) print(util::concat("[", a[i], "]"));
  } else if (command == "env") {
    for (std::size_t i = 2; i < a.size(); ++i) {
      auto value = os::env(a[i]);
      print(value ? util::concat(a[i], "=", *value) : util::concat(a[i], " unset"));
    }
  } else if (command == "host") {
    auto name = os::host_name();
    print(name ? *name : util::concat("error: ", name.error().text()));
  } else if (command == "terminal") {
    print(util::concat("out=", os::is_terminal(os::Stream::out) ? 1 : 0,
                       " err=", os::is_terminal(os::Stream::err) ? 1 : 0));
  } else if (command == "colour") {
    // What the error level of the diagnostics logger writes: bold red, then grey brackets.
    print("\x1b[0m\x1b[1m\x1b[31mERROR\x1b[0m \x1b[0m\x1b[38;5;8m[\x1b[0mtext\x1b[0m\x1b[38;5;8m]\x1b[0m");
  } else if (command == "status") {
    auto written = os::write(os::Stream::out, "a line\n");
    (void)os::write(os::Stream::err,
                    written ? std::string("ok\n") : util::concat("error: ", written.error().text(), "\n"));
  } else if (command == "lines") {
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
      writers.emplace_back([t] {
        std::string line = util::concat("<", std::string(3000, static_cast<char>('a' + t)), ">");
        for (int i = 0; i < 100; ++i) print(line);
      });
    }
    for (auto& w : writers) w.join();
  } else if (command == "fatal") {
    if (a.size() > 2) {
      std::string name = a[2];
      std::thread worker([name] {
        if (name != "-") os::name_this_thread(name);
        fail_deep_inside("stopped on a worker");
      });
      worker.join();
    }
    fail_deep_inside("stopped on purpose");
  } else {
    print("usage: os_probe args|env|host|terminal|lines|fatal ...");
    return 2;
  }
  return 0;
}

// Drives the diagnostics logger and the console line from the command line, for the
// process-level tests of their real output. Commands, taken in order:
//   switch_on
//   diag <error|warn|info|debug|trace> <component> <text>
//   console <level code> <text>           (file "src/main2.cpp", line 29)
//   flood <threads> <lines>               (each thread: diagnostics and console lines)
//   counted <level> <component>           (GRAPH_DIAG, then "formatted <n>" on stdout:
//                                          how often its text was built)
//   burst <count> <size>                  (<count> error diagnostics "burst <i> " and <size>
//                                          'b's from this thread, then "raised <count>"
//                                          on stdout)
//   hold                                  (reads standard input until it closes)
// In texts, "\n" stands for a line feed and "\e" for the escape byte.

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "graph/log/console.hpp"
#include "graph/log/diagnostics.hpp"
#include "graph/log/filter.hpp"
#include "graph/os/platform.hpp"

namespace {

std::string unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == 'n' || s[i + 1] == 'e')) {
      out.push_back(s[++i] == 'n' ? '\n' : '\x1b');
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

void flood(int threads, int lines) {
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([t, lines] {
      for (int i = 0; i < lines; ++i) {
        GRAPH_DIAG(error, "probe", "thread ", t, " diagnostic ", i, " ", std::string(200, 'd'));
        graph::log::write_console_line(2, graph::util::concat("thread ", t, " console ", i, " ", std::string(200, 'c')),
                                       "src/main2.cpp", 29);
      }
    });
  }
  for (auto& w : workers) w.join();
}

}  // namespace

int main(int argc, char** argv) {
  auto args = graph::os::arguments(argc, argv);
  if (!args) return 2;
  const auto& a = *args;
  for (std::size_t i = 1; i < a.size(); ++i) {
    if (a[i] == "switch_on") {
      graph::log::switch_on();
    } else if (a[i] == "diag" && i + 3 < a.size()) {
      auto level = graph::log::parse_level_name(a[i + 1]);
      if (!level) return 2;
      if (graph::log::enabled(*level)) graph::log::raise(*level, a[i + 2], unescape(a[i + 3]));
      i += 3;
    } else if (a[i] == "console" && i + 2 < a.size()) {
      graph::log::write_console_line(static_cast<std::uint8_t>(std::stoi(a[i + 1])), unescape(a[i + 2]),
                                     "src/main2.cpp", 29);
      i += 2;
    } else if (a[i] == "counted" && i + 2 < a.size()) {
      int formatted = 0;
      auto count = [&] { return ++formatted; };
      const std::string& component = a[i + 2];
      if (a[i + 1] == "debug") GRAPH_DIAG(debug, component, "counted ", count());
      else if (a[i + 1] == "error") GRAPH_DIAG(error, component, "counted ", count());
      else return 2;
      (void)graph::os::write(graph::os::Stream::out, graph::util::concat("formatted ", formatted, "\n"));
      i += 2;
    } else if (a[i] == "burst" && i + 2 < a.size()) {
      const int count = std::stoi(a[i + 1]);
      const std::string padding(std::stoul(a[i + 2]), 'b');
      for (int n = 0; n < count; ++n) GRAPH_DIAG(error, "probe", "burst ", n, " ", padding);
      (void)graph::os::write(graph::os::Stream::out, graph::util::concat("raised ", count, "\n"));
      i += 2;
    } else if (a[i] == "hold") {
      for (char c; std::cin.get(c);) {
      }
    } else if (a[i] == "flood" && i + 2 < a.size()) {
      flood(std::stoi(a[i + 1]), std::stoi(a[i + 2]));
      i += 2;
    } else {
      return 2;
    }
  }
  return 0;
}

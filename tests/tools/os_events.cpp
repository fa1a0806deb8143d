// Captures console events and prints "event <n>" for each, flushed at once.
// Prints "ready" once the capture is installed. Ends with status 0 after the number
// of events given as the only argument (default 1), or when stdin reaches its end.
// With the argument "fatal", the first event makes a fatal stop instead.
#include <atomic>
#include <charconv>
#include <cstdio>
#include <string>

#include "graph/fatal/fatal.hpp"
#include "graph/os/platform.hpp"
#include "graph/util/concat.hpp"

using namespace graph;

int main(int argc, char** argv) {
  auto args = os::arguments(argc, argv);
  if (!args) return 2;
  int wanted = 1;
  static bool stop_fatally = args->size() > 1 && (*args)[1] == "fatal";
  if (args->size() > 1 && !stop_fatally)
    std::from_chars((*args)[1].data(), (*args)[1].data() + (*args)[1].size(), wanted);

  static std::atomic<int> seen{0};
  static int limit = wanted;
  auto captured = os::capture_console_events([] {
    if (stop_fatally) fatal_stop("stopped in the event handler");
    int n = ++seen;
    (void)os::write(os::Stream::out, util::concat("event ", n, "\n"));
    if (n >= limit) os::exit_process(0);
  });
  if (!captured) {
    (void)os::write(os::Stream::out, util::concat("error: ", captured.error().text(), "\n"));
    return 1;
  }
  (void)os::write(os::Stream::out, "ready\n");
  while (std::fgetc(stdin) != EOF) {
  }
  (void)os::write(os::Stream::out, "stdin closed\n");
  os::exit_process(0);
}

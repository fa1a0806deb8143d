#include "graph/log/diagnostics.hpp"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>

#include "graph/fatal/before_report.hpp"
#include "graph/fatal/fatal.hpp"
#include "graph/log/diagnostic_line.hpp"
#include "graph/log/diagnostic_queue.hpp"
#include "graph/log/filter.hpp"
#include "graph/os/per_thread.hpp"
#include "graph/os/platform.hpp"
#include "graph/util/kept_capacity.hpp"

namespace graph::log {

namespace {

constexpr std::string_view kFilterVariable = "GRAPH_LOG";
constexpr std::string_view kStyleVariable = "GRAPH_LOG_STYLE";
constexpr std::string_view kAlreadySetUp = "The diagnostics logger is already set up";

// Long enough for a stream that moves to take what a burst at the end left queued (the
// withdrawals' failures at exit), also on a loaded machine, where the writer may not
// run for a few hundred milliseconds (200 ms lost a short program's lines under wine);
// short enough that a stream nobody reads costs the end little.
constexpr std::chrono::milliseconds kExitFlushLimit{1000};

std::chrono::sys_seconds now() { return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()); }

struct Logger {
  Filter filter;
  bool colour;
  DiagnosticQueue queue;
};

// The notice of dropped lines is not put to the filter: the lines it counts were kept.
DiagnosticQueue make_queue(bool colour) {
  return DiagnosticQueue([](std::string_view line) { (void)os::write(os::Stream::err, line); },
                         [colour](std::uint64_t count) {
                           std::string line;
                           format_dropped_lines(line, now(), count, colour);
                           return line;
                         });
}

std::atomic<bool> switched_on{false};
// Set once by switch_on() and never freed: diagnostics may be raised by threads
// that outlive main(), and its queue's writer lives until the process ends.
std::atomic<Logger*> installed{nullptr};
// Level::off until switch_on(): then enabled() is false for every level.
std::atomic<Level> process_level{Level::off};

}  // namespace

void switch_on() {
  if (switched_on.exchange(true)) fatal_stop(kAlreadySetUp);
  auto parsed = parse_filter(os::env(kFilterVariable).value_or(""));
  for (const auto& warning : parsed.warnings) (void)os::write(os::Stream::err, warning + "\n");
  auto style = parse_diagnostic_style(os::env(kStyleVariable));
  bool colour = diagnostics_coloured(style, os::is_terminal(os::Stream::err), os::env("TERM"), os::env_set("NO_COLOR"));
  auto* logger = new Logger{std::move(parsed.filter), colour, make_queue(colour)};
  installed.store(logger, std::memory_order_release);
  process_level.store(logger->filter.max_level(), std::memory_order_release);
  set_before_fatal_report(flush_before_exit);
  // For a program that ends by returning from main without a node; the node's own end
  // flushes before it ends the process.
  std::atexit([] { flush_before_exit(); });
}

bool enabled(Level level) noexcept {
  Level max = process_level.load(std::memory_order_relaxed);
  return level != Level::off && max != Level::off && level <= max;
}

bool wanted(Level level, std::string_view component) noexcept {
  const Logger* logger = installed.load(std::memory_order_acquire);
  return logger && logger->filter.keeps_level(level, component);
}

void raise(Level level, std::string_view component, std::string_view text) noexcept {
  Logger* logger = installed.load(std::memory_order_acquire);
  if (!logger || !logger->filter.keeps(level, component, text)) return;
  // The thread keeps its line buffer between diagnostics, a huge one excepted.
  static os::PerThread<std::string> lines;
  std::string* line = nullptr;
  try {
    line = &lines.get();
    format_diagnostic_line(*line, now(), level, component, text, logger->colour);
    (void)logger->queue.push(*line);  // a dropped line is counted by the queue
  } catch (...) {
    // Forming the line ran out of memory: the diagnostic is lost, nothing written.
  }
  if (!line) return;
  line->clear();
  util::release_if_large(*line);
}

void flush_before_exit() noexcept {
  if (Logger* logger = installed.load(std::memory_order_acquire)) (void)logger->queue.flush(kExitFlushLimit);
}

}  // namespace graph::log

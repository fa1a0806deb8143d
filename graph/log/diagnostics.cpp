#include "graph/log/diagnostics.hpp"

#include <atomic>
#include <chrono>
#include <string>

#include "graph/fatal/fatal.hpp"
#include "graph/log/diagnostic_line.hpp"
#include "graph/log/filter.hpp"
#include "graph/os/platform.hpp"

namespace graph::log {

namespace {

constexpr std::string_view kFilterVariable = "GRAPH_LOG";
constexpr std::string_view kStyleVariable = "GRAPH_LOG_STYLE";
constexpr std::string_view kAlreadySetUp = "The diagnostics logger is already set up";

// A thread keeps its line buffer between diagnostics, up to this capacity; one
// oversized text does not pin its memory for the rest of the thread's life.
constexpr std::size_t kKeptBufferCapacity = 64 * 1024;

struct Logger {
  Filter filter;
  bool colour;
};

std::atomic<bool> switched_on{false};
// Set once by switch_on() and never freed: diagnostics may be raised by threads
// that outlive main().
std::atomic<const Logger*> installed{nullptr};
// Level::off until switch_on(): then enabled() is false for every level.
std::atomic<Level> process_level{Level::off};

}  // namespace

void switch_on() {
  if (switched_on.exchange(true)) fatal_stop(kAlreadySetUp);
  auto parsed = parse_filter(os::env(kFilterVariable).value_or(""));
  for (const auto& warning : parsed.warnings) (void)os::write(os::Stream::err, warning + "\n");
  auto style = parse_diagnostic_style(os::env(kStyleVariable));
  bool colour = diagnostics_coloured(style, os::is_terminal(os::Stream::err), os::env("TERM"),
                                     os::env_set("NO_COLOR"));
  auto* logger = new Logger{std::move(parsed.filter), colour};
  installed.store(logger, std::memory_order_release);
  process_level.store(logger->filter.max_level(), std::memory_order_release);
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
  const Logger* logger = installed.load(std::memory_order_acquire);
  if (!logger || !logger->filter.keeps(level, component, text)) return;
  thread_local std::string line;
  try {
    auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    format_diagnostic_line(line, now, level, component, text, logger->colour);
    (void)os::write(os::Stream::err, line);  // a lost diagnostic is not worth a failure
  } catch (...) {
    // Forming the line ran out of memory: the diagnostic is lost, nothing written.
  }
  line.clear();
  if (line.capacity() > kKeptBufferCapacity) line.shrink_to_fit();
}

}  // namespace graph::log

#pragma once
// The diagnostics logger: the client library's reports about its own work, kept or
// discarded by the filter in GRAPH_LOG and written as lines on standard error. The
// application switches it on (switch_on.hpp); the library raises its diagnostics here.
// The lines reach the stream through a queue and a writer thread of the logger's own
// (diagnostic_queue.hpp), started by switch_on and living until the process ends, so
// that a standard error nobody reads holds up no thread that raises one.
//
// Raise diagnostics through GRAPH_DIAG so that the text is not even formatted when
// the level is filtered out:
//   GRAPH_DIAG(error, components::kSubscriber, "Failed to decode message: ", reason);

#include <cstdint>
#include <string_view>

#include "graph/log/switch_on.hpp"
#include "graph/util/concat.hpp"

namespace graph::log {

enum class Level : std::uint8_t { off = 0, error = 1, warn = 2, info = 3, debug = 4, trace = 5 };

// False when no directive could keep a diagnostic of `level`: the process-wide check
// made before anything else. Always false before switch_on(). Any thread.
bool enabled(Level level) noexcept;

// True when the directives keep a diagnostic of `level` from `component`; only the
// text filter is left to ask. Lets GRAPH_DIAG skip formatting for components that a
// directive silences. Allocates nothing. Always false before switch_on(). Any thread.
bool wanted(Level level, std::string_view component) noexcept;

// Keeps or discards one diagnostic by the filter and queues its line for standard
// error, where it is written in one piece, in the order of raising. Never waits for
// the stream; a line that finds the queue full is dropped and counted. Never fails
// towards the caller. Any thread.
void raise(Level level, std::string_view component, std::string_view text) noexcept;

// The process is about to end: waits until the diagnostics raised so far are written,
// for at most 1 s, so that a stream that does not move cannot hold up the end. Every
// normal end calls it (returning from main, the exit guard), and the fatal stop before
// its report. Returns at once before switch_on(). Any thread but the writer's.
void flush_before_exit() noexcept;

}  // namespace graph::log

#define GRAPH_DIAG(level, component, ...)                                                                         \
  do {                                                                                                            \
    if (::std::string_view graph_diag_component_ = (component);                                                   \
        ::graph::log::enabled(::graph::log::Level::level) &&                                                      \
        ::graph::log::wanted(::graph::log::Level::level, graph_diag_component_))                                  \
      ::graph::log::raise(::graph::log::Level::level, graph_diag_component_, ::graph::util::concat(__VA_ARGS__)); \
  } while (false)

#pragma once
// Public header of the graph library.
// The fatal stop: the only error exit of the program. Writes a three-line report to
// standard error (the thread and source position, the message, a hint about
// GRAPH_BACKTRACE) and ends the process with status 101, without waiting for other
// threads. With GRAPH_BACKTRACE set to anything but "0", a stack trace (after the
// line "stack backtrace:") takes the place of the hint. The thread is named by
// os::name_this_thread (graph/os/thread_name.hpp). It sits above the platform layer,
// which it writes and exits through.

#include <source_location>
#include <string_view>

namespace graph {

inline constexpr int kFatalExitStatus = 101;

[[noreturn]] void fatal_stop(std::string_view message, std::source_location where = std::source_location::current());

}  // namespace graph

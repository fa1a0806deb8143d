#pragma once
// The platform layer: everything that differs between Windows and POSIX. One
// implementation per platform (platform_posix.cpp, platform_windows.cpp); no other
// file of the project looks at the operating system directly. What applications use
// of it (arguments, environment, standard streams) is declared in process.hpp.

#include <functional>
#include <string>
#include <string_view>

#include "graph/error/error.hpp"
#include "graph/os/process.hpp"

namespace graph::os {

// The machine's host name without any domain part; bytes that are not UTF-8 become
// U+FFFD. The error's text is the system's own text alone: the caller says what
// failed.
Result<std::string> host_name();

// Installs the console-event capture: Ctrl+C, Ctrl+Break and closing of the console
// on Windows (answered as handled); SIGINT, SIGTERM and SIGHUP on POSIX. Each event
// wakes a watcher thread, which calls `on_event` once per event, outside any signal
// handler, on a thread named "console-events" in fatal-stop reports. On Windows the
// handler holds a close-of-console event for up to 4 s until `on_event` has returned,
// since the process ends when the handler does. Call once: a second call is an
// interrupt_capture error. The watcher lives until the process ends.
Status capture_console_events(std::function<void()> on_event);

// Names the calling thread where the system's tools show it (top -H and
// /proc/PID/task/*/comm on Linux, which keep its first 15 bytes; a debugger's thread
// list on Windows). Best effort: a system that takes no name leaves it as it was.
void name_system_thread(std::string_view name) noexcept;

// Runs the calling thread below the process's other threads (a nice of 10 on Linux,
// THREAD_PRIORITY_BELOW_NORMAL on Windows), for work that must not take its turn from
// the loop on a machine with few cores. Best effort, for good: a system that refuses
// leaves the priority as it was.
void lower_this_thread_priority() noexcept;

// Ends the process at once with `status`, without waiting for other threads and
// without running static destructors. Output already written stays written.
[[noreturn]] void exit_process(int status) noexcept;

// A stack trace of the calling thread, one frame per line, the caller's frame first,
// for fatal-stop reports. Linux frames carry function names and file:line; the
// Windows build has no symbols dbgeng can read, so its frames are addresses.
std::string stack_trace();

}  // namespace graph::os

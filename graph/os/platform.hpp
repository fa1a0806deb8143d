#pragma once
// The platform layer: everything that differs between Windows and POSIX. One
// implementation per platform (platform_posix.cpp, platform_windows.cpp); no other
// file of the project looks at the operating system directly.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph/error/error.hpp"

namespace graph::os {

// The process's arguments as UTF-8, entry 0 the program path. On Windows they come
// from the wide command line and `argv` is not used. An argument that is not valid
// Unicode is an error whose text says which one.
Result<std::vector<std::string>> arguments(int argc, char** argv);

// An environment variable as UTF-8; nullopt when it is missing or not valid Unicode.
// An empty value is a value.
std::optional<std::string> env(std::string_view name);

enum class Stream { out, err };

// True when the stream is an interactive terminal (on Windows: a console, not a
// pipe, a file or NUL).
bool is_terminal(Stream stream);

// Writes `bytes` (a whole line with its line feed) to the stream in one piece while
// holding that stream's lock, and flushes it. ANSI colour sequences in the line are
// passed through where the terminal takes them and turned into console text
// attributes on a Windows console that does not. Returns the system's error text on
// failure. Any thread.
Status write(Stream stream, std::string_view bytes);

// The machine's host name without any domain part.
Result<std::string> host_name();

// Installs the console-event capture: Ctrl+C, Ctrl+Break and closing of the console
// on Windows (answered as handled); SIGINT, SIGTERM and SIGHUP on POSIX. Each event
// wakes a watcher thread, which calls `on_event` once per event, outside any signal
// handler. Call once.
Status capture_console_events(std::function<void()> on_event);

// The operating-system process id.
int process_id() noexcept;

// Ends the process at once with `status`, without waiting for other threads and
// without running static destructors. Output already written stays written.
[[noreturn]] void exit_process(int status) noexcept;

// A stack trace of the calling thread, one frame per line, for fatal-stop reports.
std::string stack_trace();

}  // namespace graph::os

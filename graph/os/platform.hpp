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

// True when the environment variable is present, whatever its value: the empty text
// and a value that is not valid Unicode count too.
bool env_set(std::string_view name);

enum class Stream { out, err };

// True when the stream is an interactive terminal (on Windows: a console, not a
// pipe, a file or NUL).
bool is_terminal(Stream stream);

// Writes `bytes` (a whole line with its line feed) to the stream in one piece while
// holding that stream's lock, and flushes it. ANSI colour sequences in the line are
// passed through where the terminal takes them and turned into console text
// attributes on a Windows console that does not; on a Windows console the text is
// shown as UTF-8. Pipes and files get the bytes unchanged. Nothing is buffered: the
// line is out when this returns. Returns the system's error text on failure (on
// POSIX the first call sets SIGPIPE to ignored, so a closed pipe is an error rather
// than the end of the process). Any thread; blocks while the stream is full.
Status write(Stream stream, std::string_view bytes);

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

// The operating-system process id.
int process_id() noexcept;

// Ends the process at once with `status`, without waiting for other threads and
// without running static destructors. Output already written stays written.
[[noreturn]] void exit_process(int status) noexcept;

// A stack trace of the calling thread, one frame per line, the caller's frame first,
// for fatal-stop reports. Linux frames carry function names and file:line; the
// Windows build has no symbols dbgeng can read, so its frames are addresses.
std::string stack_trace();

}  // namespace graph::os

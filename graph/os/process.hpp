#pragma once
// Public header of the graph library.
// The process as the platform shows it to an application: its arguments and
// environment as UTF-8, and whole-line writes to standard output and error. Part of
// the platform layer (platform.hpp), implemented with it for each platform.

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

// The operating-system process id.
int process_id() noexcept;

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

}  // namespace graph::os

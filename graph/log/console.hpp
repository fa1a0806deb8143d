#pragma once
// The console line of the node's log call: "[INFO @ src/main2.cpp:29]: text",
// DEBUG and INFO on standard output, WARN, ERROR and FATAL on standard error,
// optionally coloured. Unlike diagnostics, console lines are never filtered.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "graph/os/platform.hpp"

namespace graph::log {

// What the console shows for one of the five log level codes (1, 2, 4, 8, 16).
struct ConsoleLevel {
  std::string_view word;
  os::Stream stream;
  int colour;
};

// nullopt for every byte that is not one of the five codes: such a level has no
// console line.
std::optional<ConsoleLevel> console_level(std::uint8_t code) noexcept;

// Looks up an environment variable; nullopt when it is not set (or not valid Unicode).
using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;

// The console colour decision from CLICOLOR_FORCE, NO_COLOR and CLICOLOR and from
// whether standard output is a terminal. Pure.
bool decide_console_colour(const EnvLookup& env, bool stdout_is_terminal);

// Appends the whole console line, line feed included, to `out`. With `colour` the
// line is wrapped in the level's colour, re-armed after every reset sequence inside
// it, and the line feed follows the final reset. Allocates only when `out` must grow.
void format_console_line(std::string& out, const ConsoleLevel& level, std::string_view text, std::string_view file,
                         std::uint32_t line, bool colour);
// The same for the text `head` followed by `tail`, without joining them first.
void format_console_line(std::string& out, const ConsoleLevel& level, std::string_view head, std::string_view tail,
                         std::string_view file, std::uint32_t line, bool colour);

// Writes the console line of one log call to its stream in one piece; nothing for
// an unknown level code. The colour decision is taken at the first call of the
// process and kept. Write failures are ignored. Any thread; blocks only on the
// stream's lock and the write.
void write_console_line(std::uint8_t level, std::string_view text, std::string_view file, std::uint32_t line) noexcept;
// The same for the text `head` followed by `tail`.
void write_console_line(std::uint8_t level, std::string_view head, std::string_view tail, std::string_view file,
                        std::uint32_t line) noexcept;

// The delivery threads' side of gather_callback_lines (callback_lines.hpp).
// Whether the process has switched gathering on.
bool callback_lines_gathered() noexcept;
// While this thread holds, write_console_line appends standard-output lines to the
// thread's held lines, writing them once kMaxHeldConsoleBytes wait; a line for standard
// error writes the held lines first. Letting go does not write them.
void hold_console_lines(bool hold) noexcept;
// Writes this thread's held lines in one piece, if there are any, then hands on what
// is held beside them (hold_beside_lines).
void flush_console_lines() noexcept;
// Whether this thread has lines, or output beside them, held.
bool console_lines_held() noexcept;
// Whether this thread holds its lines now (hold_console_lines).
bool console_lines_holding() noexcept;
// Output of another sink that waits with this thread's held lines (the log topic's
// records), so that a run's records go out together as its lines do: from now on
// console_lines_held() counts it, and the next flush_console_lines on this thread
// calls `flush` once, after writing the lines.
using HeldOutputFlush = void (*)() noexcept;
void hold_beside_lines(HeldOutputFlush flush) noexcept;
inline constexpr std::size_t kMaxHeldConsoleBytes = 16 * 1024;

}  // namespace graph::log

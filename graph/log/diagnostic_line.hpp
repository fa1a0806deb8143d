#pragma once
// The layout of one diagnostics line on standard error, and the decision whether
// diagnostics lines are coloured. Pure functions: the caller supplies the time and
// the facts about the terminal.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "graph/log/diagnostics.hpp"

namespace graph::log {

// The diagnostics style setting: "never" and "always" exactly; everything else,
// and no setting at all, is automatic.
enum class DiagnosticStyle { never, always, automatic };
DiagnosticStyle parse_diagnostic_style(const std::optional<std::string>& setting) noexcept;

// Automatic colour needs a terminal on standard error, a TERM other than exactly
// "dumb" (or none) and no NO_COLOR at all: any value counts as set, one that is not
// valid Unicode too (unlike the console's colour rule, which ignores such a value).
bool diagnostics_coloured(DiagnosticStyle style, bool stderr_is_terminal, const std::optional<std::string>& term,
                          bool no_color_set) noexcept;

// Appends the whole line, line feed included, to `out`:
//   [2024-01-05T09:03:07Z INFO  graph::node::xmlrpc] text
// with every line feed of `text` followed by four blanks. With `colour` the
// brackets and the level word carry ANSI styles; without it the line holds no
// control sequence. Allocates only when `out` must grow.
void format_diagnostic_line(std::string& out, std::chrono::sys_seconds time, Level level, std::string_view component,
                            std::string_view text, bool colour);

// The line that stands for `count` diagnostics that found no room on their way to
// standard error: "<count> diagnostic lines dropped", at warn level, from the
// logger's own component, appended as format_diagnostic_line does.
inline constexpr std::string_view kDiagnosticLinesDropped = " diagnostic lines dropped";
void format_dropped_lines(std::string& out, std::chrono::sys_seconds time, std::uint64_t count, bool colour);

}  // namespace graph::log

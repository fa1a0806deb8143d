#pragma once
// The ANSI sequence that both coloured outputs (console lines and diagnostics lines)
// end their styles with, and that console lines re-arm their colour after.

#include <string_view>

namespace graph::log {

inline constexpr std::string_view kAnsiReset = "\x1b[0m";

}  // namespace graph::log

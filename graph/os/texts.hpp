#pragma once
// Texts of the platform layer that users see, shared by both implementations.

#include <string_view>

namespace graph::os::texts {

// Argument-list failure: "<prefix><position><suffix>", optionally followed by
// ": " and the reason the bytes are not UTF-8.
inline constexpr std::string_view argument_not_unicode_prefix = "the command-line argument at position ";
inline constexpr std::string_view argument_not_unicode_suffix = " is not valid Unicode";

inline constexpr std::string_view capture_already_installed = "console-event capture is already installed";
inline constexpr std::string_view capture_failed = "cannot install the console-event capture: ";
// The watcher thread as fatal-stop reports name it.
inline constexpr std::string_view watcher_thread_name = "console-events";

}  // namespace graph::os::texts

#pragma once
// Texts of the platform layer that users see, shared by both implementations.

#include <string_view>

namespace graph::os::texts {

// Argument-list failure: "<prefix><position><suffix>", optionally followed by
// ": " and the reason the bytes are not UTF-8.
inline constexpr std::string_view kArgumentNotUnicodePrefix = "the command-line argument at position ";
inline constexpr std::string_view kArgumentNotUnicodeSuffix = " is not valid Unicode";

inline constexpr std::string_view kCaptureAlreadyInstalled = "console-event capture is already installed";
inline constexpr std::string_view kCaptureFailed = "cannot install the console-event capture: ";
// The watcher thread as fatal-stop reports name it.
inline constexpr std::string_view kWatcherThreadName = "console-events";

}  // namespace graph::os::texts

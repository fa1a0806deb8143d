#pragma once
// The names that threads go by in fatal-stop reports, and at the system level (top -H,
// a debugger), where Linux keeps the first 15 bytes. The main thread is "main" without
// being named; other threads that are never named show as "<unnamed>".

#include <string_view>

namespace graph::os {

// Names the calling thread, for the reports and the system. Any thread, for itself only.
void name_this_thread(std::string_view name);

// The calling thread's name: the one it gave itself, else "main" or "<unnamed>". Valid
// until the thread names itself again. Any thread, for itself only.
std::string_view this_thread_name() noexcept;

}  // namespace graph::os

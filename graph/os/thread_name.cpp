/*
 * Keeps each thread's chosen name in per-thread storage and passes the same text to the system. A
 * lookup without a chosen name compares the thread's id with the one recorded at static
 * initialisation.
 */
#include "graph/os/thread_name.hpp"

#include <string>
#include <thread>

#include "graph/os/per_thread.hpp"
#include "graph/os/platform.hpp"

namespace graph::os {
namespace {

constexpr std::string_view kMainThreadName = "main";
constexpr std::string_view kUnnamedThreadName = "<unnamed>";

// Static initialisation runs on the main thread, before any thread of ours exists.
const std::thread::id kMainThreadId = std::this_thread::get_id();

PerThread<std::string>& given_names() {
  static PerThread<std::string> names;
  return names;
}

}  // namespace

void name_this_thread(std::string_view name) {
  given_names().get().assign(name);
  name_system_thread(name);
}

std::string_view this_thread_name() noexcept {
  // An empty given name counts as none, so the fallbacks below apply.
  if (const std::string* given = given_names().find(); given && !given->empty()) return *given;
  if (std::this_thread::get_id() == kMainThreadId) return kMainThreadName;
  return kUnnamedThreadName;
}

}  // namespace graph::os

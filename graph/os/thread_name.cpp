#include "graph/os/thread_name.hpp"

#include <string>
#include <thread>

#include "graph/os/platform.hpp"

namespace graph::os {
namespace {

constexpr std::string_view kMainThreadName = "main";
constexpr std::string_view kUnnamedThreadName = "<unnamed>";

// Static initialisation runs on the main thread, before any thread of ours exists.
const std::thread::id kMainThreadId = std::this_thread::get_id();

thread_local std::string given_name;

}  // namespace

void name_this_thread(std::string_view name) {
  given_name = std::string(name);
  name_system_thread(name);
}

std::string_view this_thread_name() noexcept {
  if (!given_name.empty()) return given_name;
  if (std::this_thread::get_id() == kMainThreadId) return kMainThreadName;
  return kUnnamedThreadName;
}

}  // namespace graph::os

#include "graph/os/thread_name.hpp"

#include <string>
#include <thread>

namespace graph::os {
namespace {

constexpr std::string_view main_thread_name = "main";
constexpr std::string_view unnamed_thread_name = "<unnamed>";

// Static initialisation runs on the main thread, before any thread of ours exists.
const std::thread::id main_thread_id = std::this_thread::get_id();

thread_local std::string given_name;

}  // namespace

void name_this_thread(std::string_view name) { given_name = std::string(name); }

std::string_view this_thread_name() noexcept {
  if (!given_name.empty()) return given_name;
  if (std::this_thread::get_id() == main_thread_id) return main_thread_name;
  return unnamed_thread_name;
}

}  // namespace graph::os

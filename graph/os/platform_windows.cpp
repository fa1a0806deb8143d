// Minimal Windows platform layer; the full one replaces this file.
#include <io.h>
#include <process.h>
#include <winsock2.h>

#include <cstdlib>
#include <mutex>

#include "graph/os/platform.hpp"

namespace graph::os {

Result<std::vector<std::string>> arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

std::optional<std::string> env(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

bool is_terminal(Stream stream) { return ::_isatty(stream == Stream::out ? 1 : 2) == 1; }

Status write(Stream stream, std::string_view bytes) {
  static std::mutex locks[2];
  int fd = stream == Stream::out ? 1 : 2;
  std::lock_guard lock(locks[fd - 1]);
  while (!bytes.empty()) {
    int n = ::_write(fd, bytes.data(), static_cast<unsigned>(bytes.size()));
    if (n < 0) return fail(ErrorKind::io, "write failed");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<std::string> host_name() {
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return fail(ErrorKind::io, "gethostname failed");
  std::string name(buf);
  if (auto dot = name.find('.'); dot != std::string::npos) name.resize(dot);
  return name;
}

Status capture_console_events(std::function<void()>) { return fail(ErrorKind::interrupt_capture, "not implemented"); }

int process_id() noexcept { return static_cast<int>(::_getpid()); }

void exit_process(int status) noexcept { std::_Exit(status); }

std::string stack_trace() { return {}; }

}  // namespace graph::os

/*
 * The line is built before the lock is taken, and the loop finishes short writes under it, so
 * lines from different threads never mix.
 */
#include "bench/events.hpp"

#include <unistd.h>

#include <mutex>
#include <string>

namespace bench {

void emit(std::string_view line) {
  static std::mutex lock;
  std::string whole(line);
  whole.push_back('\n');
  std::lock_guard guard(lock);
  std::string_view rest = whole;
  while (!rest.empty()) {
    auto n = ::write(STDOUT_FILENO, rest.data(), rest.size());
    if (n <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace bench

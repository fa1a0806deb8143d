#pragma once
// The one rule for buffers that a thread or a ring keeps between uses: up to
// kKeptCapacity their memory is kept, so a warmed-up hot path allocates nothing; a
// larger one is freed, so that one huge text or frame does not pin its memory for good.

#include <cstddef>
#include <string>

namespace graph::util {

inline constexpr std::size_t kKeptCapacity = 64 * 1024;

// Frees `buffer`'s memory, and with it its contents, when its capacity exceeds
// kKeptCapacity; otherwise leaves it as it is. Call it where the contents are spent.
inline void release_if_large(std::string& buffer) noexcept {
  if (buffer.capacity() > kKeptCapacity) std::string().swap(buffer);
}

}  // namespace graph::util

/*
 * Checks which string buffers release_if_large leaves alone and which it frees, on both sides of
 * the kept capacity.
 */
#include "graph/util/kept_capacity.hpp"

#include <gtest/gtest.h>

#include <string>

namespace graph::util {
namespace {

TEST(ReleaseIfLarge, KeepsABufferUpToTheKeptCapacityAndFreesALargerOne) {
  struct Case {
    std::size_t capacity;
    bool kept;
  } cases[] = {
      {100, true},
      {kKeptCapacity, true},
      {kKeptCapacity + 1, false},
      {kKeptCapacity * 4, false},
  };
  for (const auto& c : cases) {
    std::string buffer;
    buffer.reserve(c.capacity);
    // Short text in a large buffer shows that capacity decides, not length.
    buffer = "spent";
    const std::size_t before = buffer.capacity();
    release_if_large(buffer);
    if (c.kept) {
      EXPECT_EQ(buffer.capacity(), before) << c.capacity;
      EXPECT_EQ(buffer, "spent") << c.capacity;
    } else {
      // Freed means no more room than a new string has, which need not be zero.
      EXPECT_LE(buffer.capacity(), std::string().capacity()) << c.capacity;
      EXPECT_TRUE(buffer.empty()) << c.capacity;
    }
  }
}

}  // namespace
}  // namespace graph::util

#include "graph/util/md5.hpp"

#include <gtest/gtest.h>

#include <string>

namespace graph::util {
namespace {

// RFC 1321's test suite, and lengths around the 56-byte padding boundary and the
// 64-byte block, where a slip in the length or the padding shows.
TEST(Md5, Digests) {
  struct Case {
    std::string bytes;
    std::string digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
      {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
      {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
      {std::string("\0\xff", 2), "d07d34efac6328007ad67c7e0a985e00"},
      {"string data", "992ce8a1687cec8c8bd883ec73ca41d1"},
  };
  for (const auto& c : cases) EXPECT_EQ(md5_hex(c.bytes), c.digest) << c.bytes.size() << " bytes";
}

}  // namespace
}  // namespace graph::util

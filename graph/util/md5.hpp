#pragma once
// The MD5 digest (RFC 1321), as message type identities use it. Pure.

#include <string>
#include <string_view>

namespace graph::util {

// The MD5 of `bytes`, as 32 lower-case hex digits.
std::string md5_hex(std::string_view bytes);

}  // namespace graph::util

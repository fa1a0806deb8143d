#include "graph/util/md5.hpp"

#include <boost/uuid/detail/md5.hpp>
#include <cstdint>

namespace graph::util {

std::string md5_hex(std::string_view bytes) {
  boost::uuids::detail::md5 hash;
  hash.process_bytes(bytes.data(), bytes.size());
  boost::uuids::detail::md5::digest_type digest;
  hash.get_digest(digest);
  // Boost 1.74 gives the digest as four 32-bit words whose values, written most
  // significant byte first, are the digest's bytes in order; their bytes in memory are
  // not (they follow the host's byte order). So the digits come from the values, never
  // from the memory, which keeps the result the same on any host.
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (const auto word : digest) {
    const auto value = static_cast<std::uint32_t>(word);
    for (int shift = 28; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
  }
  return out;
}

}  // namespace graph::util

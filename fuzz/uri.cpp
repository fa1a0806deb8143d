// The URI split of master and publisher URIs, and the authority it gives split again.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.hpp"
#include "graph/util/uri.hpp"

using graph::util::split_uri;
using graph::util::Uri;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const graph::Result<Uri> uri = split_uri(text);
  if (!uri) {
    FUZZ_CHECK(uri.error().kind() == graph::ErrorKind::protocol);
    return 0;
  }
  FUZZ_CHECK(!uri->host.empty());
  FUZZ_CHECK(uri->port != 0);
  FUZZ_CHECK(!uri->path.empty());
  // The authority names the same host and port.
  const graph::Result<Uri> again = split_uri(uri->scheme + "://" + uri->authority() + "/");
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->host == uri->host && again->port == uri->port);
  return 0;
}

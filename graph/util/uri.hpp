#pragma once
// A small split of "scheme://host:port/path" URIs, enough for master and publisher
// XML-RPC URIs. No percent-decoding, no user info, no query handling beyond keeping
// it in the path. Pure; any thread.

#include <cstdint>
#include <string>
#include <string_view>

#include "graph/error/error.hpp"

namespace graph::util {

struct Uri {
  std::string scheme;  // lower-cased, for example "http"
  std::string host;    // without the brackets of an IPv6 literal
  std::uint16_t port;  // the explicit port, or the scheme's default (80 for http)
  bool explicit_port;  // whether the text carried a port
  std::string path;    // "/" when the text has none; query and fragment stay in it
  friend bool operator==(const Uri&, const Uri&) = default;

  // "host:port" as a Host header wants it, brackets restored for IPv6.
  std::string authority() const;
};

// Texts of the failures (kind protocol), each followed by the URI in quotes.
inline constexpr std::string_view kBadUri = "Malformed URI ";

// Splits `text`. Fails on a missing scheme, an empty host, an unclosed IPv6
// bracket, or a port that is not 1..65535 in decimal.
Result<Uri> split_uri(std::string_view text);

}  // namespace graph::util

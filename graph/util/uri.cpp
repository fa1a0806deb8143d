/*
 * Cuts a URI from left to right into scheme, authority and path, then divides the authority into
 * host and port. The port is settled last because its default depends on the scheme. Each
 * rejection returns through bad(), which quotes the whole input, and authority() puts back the
 * brackets that the split removed.
 */
#include "graph/util/uri.hpp"

#include <cctype>
#include <charconv>

#include "graph/util/concat.hpp"

namespace graph::util {

namespace {

std::unexpected<Error> bad(std::string_view text, std::string_view why) {
  return fail(ErrorKind::protocol, concat(kBadUri, "\"", text, "\": ", why));
}

// An IPv6 literal: hex digits, ':' and '.' (an embedded IPv4 address), with at least
// one ':', optionally followed by a "%zone". Anything else would not survive being
// written back as "[host]:port".
bool is_ipv6_literal(std::string_view host) {
  auto percent = host.find('%');
  // Without a '%', `percent` is npos and the whole host is the address. "fe80::1%eth0" gives the
  // address "fe80::1" and the zone "eth0".
  std::string_view address = host.substr(0, percent);
  if (address.find(':') == std::string_view::npos) return false;
  for (char c : address)
    if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
  if (percent != std::string_view::npos) {
    std::string_view zone = host.substr(percent + 1);
    if (zone.empty()) return false;
    for (char c : zone)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.' && c != '~') return false;
  }
  return true;
}

// A registered name or IPv4 address: no blanks, controls, brackets or DEL, which
// would break the Host header or the resolver's view of the name.
bool is_plain_host(std::string_view host) {
  for (char c : host) {
    // Where char is signed, bytes from 0x80 up would be negative and fail the 0x20 test; as
    // unsigned values they pass.
    auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F || c == '[' || c == ']') return false;
  }
  return true;
}

}  // namespace

std::string Uri::authority() const {
  // split_uri lets a colon into the host only for an IPv6 literal, so a colon means brackets are
  // needed: "::1" with port 80 gives "[::1]:80".
  std::string out = host.find(':') != std::string::npos ? concat("[", host, "]") : host;
  out += ':';
  out += std::to_string(port);
  return out;
}

Result<Uri> split_uri(std::string_view text) {
  auto colon_slashes = text.find("://");
  if (colon_slashes == std::string_view::npos || colon_slashes == 0) return bad(text, "no scheme");
  Uri uri{};
  for (char c : text.substr(0, colon_slashes)) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
      return bad(text, "bad scheme");
    uri.scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  std::string_view rest = text.substr(colon_slashes + 3);
  auto path_start = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, path_start);
  uri.path = path_start == std::string_view::npos ? "/" : std::string(rest.substr(path_start));
  if (uri.path.front() != '/') uri.path.insert(0, 1, '/');
  if (authority.find('@') != std::string_view::npos) return bad(text, "user info is not supported");

  std::string_view port_text;
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return bad(text, "unclosed IPv6 literal");
    uri.host = std::string(authority.substr(1, close - 1));
    if (!is_ipv6_literal(uri.host)) return bad(text, "bad IPv6 literal");
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return bad(text, "junk after IPv6 literal");
      // Set even when nothing follows the colon, so "[::1]:" fails as a bad port instead of taking
      // the scheme's default.
      uri.explicit_port = true;
      port_text = after.substr(1);
    }
  } else {
    auto colon = authority.rfind(':');
    if (colon != std::string_view::npos) {
      // The first and last colon differ when there are several, as in "::1:80", where host and
      // port cannot be told apart.
      if (authority.find(':') != colon) return bad(text, "IPv6 literal needs brackets");
      uri.explicit_port = true;
      port_text = authority.substr(colon + 1);
      authority = authority.substr(0, colon);
    }
    uri.host = std::string(authority);
    if (!is_plain_host(uri.host)) return bad(text, "bad host");
  }
  if (uri.host.empty()) return bad(text, "empty host");
  if (uri.explicit_port) {
    // Wider than the port field, so 65536 parses and is then refused by the range test instead of
    // being cut to 0. The `end` test refuses trailing characters, as in "80x".
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), value);
    if (port_text.empty() || ec != std::errc() || end != port_text.data() + port_text.size() || value == 0 ||
        value > 65535)
      return bad(text, "bad port");
    uri.port = static_cast<std::uint16_t>(value);
  } else if (uri.scheme == "http") {
    uri.port = 80;
  } else if (uri.scheme == "https") {
    uri.port = 443;
  } else {
    return bad(text, "no port");
  }
  return uri;
}

}  // namespace graph::util

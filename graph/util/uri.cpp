#include "graph/util/uri.hpp"

#include <cctype>
#include <charconv>

#include "graph/util/concat.hpp"

namespace graph::util {

namespace {

std::unexpected<Error> bad(std::string_view text, std::string_view why) {
  return fail(ErrorKind::protocol, concat(kBadUri, "\"", text, "\": ", why));
}

}  // namespace

std::string Uri::authority() const {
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
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return bad(text, "junk after IPv6 literal");
      uri.explicit_port = true;
      port_text = after.substr(1);
    }
  } else {
    auto colon = authority.rfind(':');
    if (colon != std::string_view::npos) {
      if (authority.find(':') != colon) return bad(text, "IPv6 literal needs brackets");
      uri.explicit_port = true;
      port_text = authority.substr(colon + 1);
      authority = authority.substr(0, colon);
    }
    uri.host = std::string(authority);
  }
  if (uri.host.empty()) return bad(text, "empty host");
  if (uri.explicit_port) {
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

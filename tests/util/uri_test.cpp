/*
 * Splits http URIs into scheme, host, port and path, and checks that authority() joins host and
 * port again. Texts that do not fit must fail with kind protocol and be quoted in the message.
 */
#include "graph/util/uri.hpp"

#include <gtest/gtest.h>

namespace graph::util {
namespace {

// The host is expected without the brackets of an IPv6 literal, while the authority has them
// again: "::1" and 8080 give "[::1]:8080".
struct Good {
  const char* text;
  const char* host;
  int port;
  const char* path;
  const char* authority;
};

TEST(SplitUri, AcceptsMasterAndPublisherForms) {
  // Defaults are filled in: a missing port becomes 80 and a missing path "/". A query directly
  // after the port is kept behind that slash, so "?a=b" becomes "/?a=b".
  const Good table[] = {
      {"http://localhost:11311/", "localhost", 11311, "/", "localhost:11311"},
      {"http://localhost:11311", "localhost", 11311, "/", "localhost:11311"},
      {"HTTP://10.0.0.2:4000/RPC2", "10.0.0.2", 4000, "/RPC2", "10.0.0.2:4000"},
      {"http://[::1]:8080/x", "::1", 8080, "/x", "[::1]:8080"},
      {"http://[fe80::1%eth0]:1/", "fe80::1%eth0", 1, "/", "[fe80::1%eth0]:1"},
      {"http://host/", "host", 80, "/", "host:80"},
      {"http://host:65535?a=b", "host", 65535, "/?a=b", "host:65535"},
  };
  for (const auto& row : table) {
    auto uri = split_uri(row.text);
    ASSERT_TRUE(uri) << row.text << ": " << uri.error().text();
    EXPECT_EQ(uri->scheme, "http") << row.text;
    EXPECT_EQ(uri->host, row.host) << row.text;
    EXPECT_EQ(uri->port, row.port) << row.text;
    EXPECT_EQ(uri->path, row.path) << row.text;
    EXPECT_EQ(uri->authority(), row.authority) << row.text;
  }
}

TEST(SplitUri, RefusesMalformedTexts) {
  const char* table[] = {
      "",
      "localhost:11311",
      "://host:1/",
      "http://:11311/",
      "http://host:/",
      "http://host:0/",
      "http://host:65536/",
      "http://host:12ab/",
      "http://[::1:80/",
      "http://[::1]x/",
      "http://::1:80/",
      "http://user@host:1/",
      "rosrpc://host/",
      "http://[[]:1/",  // a bracket inside the literal would not survive authority()
      "http://[]:1/",
      "http://[host]:1/",
      "http://[::1%]:1/",
      "http://ho st:1/",
      "http://host\r\nX:1/",
  };
  for (const char* text : table) {
    auto uri = split_uri(text);
    ASSERT_FALSE(uri) << text;
    EXPECT_EQ(uri.error().kind(), ErrorKind::protocol);
    // The refused text is repeated unaltered, line breaks included.
    EXPECT_TRUE(uri.error().text().starts_with(std::string(kBadUri) + "\"" + text + "\"")) << uri.error().text();
  }
}

}  // namespace
}  // namespace graph::util

#include "graph/xmlrpc/endpoint/request_body.hpp"

#include <cstdio>
#include <ostream>
#include <string>

#include <boost/beast/http/parser.hpp>
#include <gtest/gtest.h>

namespace graph::xmlrpc::endpoint {
namespace {

namespace http = boost::beast::http;

constexpr std::size_t kKiB = 1024;

// A request whose body is `body`, announced by length or sent in chunks, fed to the
// parser `piece` bytes at a time as reads would bring it.
struct BodyCase {
  const char* what;
  std::size_t body_bytes;
  bool chunked;
  std::size_t piece;
  // The memory the body's blocks take once all of it has come: no more than it
  // announced, or a little over when nothing was announced.
  std::size_t capacity;
};

void PrintTo(const BodyCase& given, std::ostream* out) { *out << given.what; }

class RequestBodyTest : public ::testing::TestWithParam<BodyCase> {};

TEST_P(RequestBodyTest, GrowsAsTheBytesComeAndIsMadeOnePiece) {
  const BodyCase& given = GetParam();
  std::string body(given.body_bytes, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
  std::string wire = "POST / HTTP/1.1\r\nHost: x\r\n";
  if (given.chunked) {
    wire += "Transfer-Encoding: chunked\r\n\r\n";
    for (std::size_t at = 0; at < body.size(); at += 1000) {
      const std::string chunk = body.substr(at, 1000);
      char size[16];
      std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
      wire += size + chunk + "\r\n";
    }
    wire += "0\r\n\r\n";
  } else {
    wire += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }

  http::request_parser<RequestBody> parser;
  parser.eager(true);
  parser.body_limit(4 * kKiB * kKiB);
  std::string pending;
  for (std::size_t at = 0; at < wire.size() && !parser.is_done(); at += given.piece) {
    pending += wire.substr(at, given.piece);
    boost::beast::error_code ec;
    const std::size_t used = parser.put(boost::asio::buffer(pending), ec);
    pending.erase(0, used);
    ASSERT_TRUE(!ec || ec == http::error::need_more) << ec.message();
    EXPECT_LE(parser.get().body().capacity(), parser.get().body().size() + 64 * kKiB) << "at byte " << at;
  }
  ASSERT_TRUE(parser.is_done());
  BodyBytes& received = parser.get().body();
  EXPECT_EQ(received.size(), body.size());
  EXPECT_EQ(received.capacity(), given.capacity);
  EXPECT_EQ(received.whole(), body);
}

INSTANTIATE_TEST_SUITE_P(Bodies, RequestBodyTest,
                         ::testing::Values(BodyCase{"call_in_one_read", 300, false, 4096, 300},
                                           BodyCase{"call_byte_by_byte", 300, false, 1, 300},
                                           BodyCase{"at_the_cap", 1024 * kKiB, false, 4096, 1024 * kKiB},
                                           // 4 + 64 + 64 + 64 + 64 KiB: without a length, the first block is small.
                                           BodyCase{"chunked_200_kib", 200 * kKiB, true, 4096, 260 * kKiB},
                                           BodyCase{"announced_100_kib", 100 * kKiB, false, 4096, 100 * kKiB},
                                           BodyCase{"chunked_call", 300, true, 4096, 4 * kKiB}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(RequestBody, AnEmptyBodyIsEmpty) {
  BodyBytes body;
  EXPECT_TRUE(body.empty());
  EXPECT_EQ(body.whole(), "");
  EXPECT_EQ(body.capacity(), 0u);
}

}  // namespace
}  // namespace graph::xmlrpc::endpoint

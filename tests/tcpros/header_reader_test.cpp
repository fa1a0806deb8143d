// Reading a peer's header block on the loop, as both ends of our connections do: the
// whole block and nothing after it, the cap, the peer that ends early or stays silent.

#include "graph/tcpros/header_reader.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "bytes.hpp"
#include "tests/support/loopback.hpp"

namespace graph::tcpros {
namespace {

using namespace std::chrono_literals;
using test::str;
using test::u32;

// A connected pair on loopback whose `socket` is read on `io`, which the test runs on
// its own thread.
struct Reading : graph::test::LoopbackPair {
  // Reads one block within `limit` and gives the outcome.
  Result<Header> read(std::chrono::milliseconds limit) {
    std::optional<Result<Header>> result;
    auto started = TimeLimit::start(socket, limit);
    async_read_header(socket, started, [&](Result<Header> header) {
      started->finish();
      result = std::move(header);
    });
    io.run();
    if (!result) return fail(ErrorKind::io, "the read never ended");
    return std::move(*result);
  }
};

// A header whose fields take `size` bytes, with a last field after the padding.
std::string header_of(std::size_t size) {
  auto block = [](std::size_t pad) { return write_header({{"pad", std::string(pad, 'x')}, {"callerid", "/end"}}); };
  return block(size - (block(0).size() - 4));
}

Header fields_of(std::string_view block) { return parse_header_fields(block.substr(4)).value(); }

TEST(AsyncReadHeader, Outcomes) {
  struct Case {
    const char* what;
    std::string bytes;  // sent by the peer
    bool hang_up;       // and then it closes, or stays connected and silent
    std::chrono::milliseconds limit;
    std::string error;  // empty: read
    Header header;
  };
  const std::string long_header = header_of(3 * 4096 + 1);
  ASSERT_EQ(long_header.size(), 4 + 3 * 4096 + 1);
  const Case cases[] = {
      {"a header", write_header({{"md5sum", "*"}, {"callerid", "/rostopic"}}), false, 20s, "",
       Header{{"md5sum", "*"}, {"callerid", "/rostopic"}}},
      {"no fields", u32(0), false, 20s, "", Header{}},
      {"fields over several steps", long_header, false, 20s, "", fields_of(long_header)},
      {"closed before T", "", true, 20s, "failed to fill whole buffer", {}},
      {"closed inside the fields", u32(20) + str("a=1"), true, 20s, "failed to fill whole buffer", {}},
      // Refused at once: waiting for the bytes would run into the limit instead.
      {"T above the cap",
       u32(kHeaderCap + 1),
       false,
       20s,
       "connection header of 1048577 bytes exceeds the limit of 1048576 bytes",
       {}},
      {"a field without =", u32(8) + str("oops"), false, 20s, "Map rows need to have a format of key=value", {}},
      {"silent", "", false, 100ms, "timed out waiting for the peer", {}},
      {"silent inside the fields", u32(20) + str("a=1"), false, 100ms, "timed out waiting for the peer", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Reading pair;
    pair.send(c.bytes);
    if (c.hang_up) pair.peer.close();
    auto header = pair.read(c.limit);
    if (c.error.empty()) {
      ASSERT_TRUE(header) << header.error().text();
      EXPECT_EQ(*header, c.header);
    } else {
      ASSERT_FALSE(header);
      EXPECT_EQ(header.error().text(), c.error);
    }
  }
}

TEST(AsyncReadHeader, TakesTheBlockAndNothingAfterIt) {
  Reading pair;
  pair.send(write_header({{"callerid", "/talker"}}) + u32(3) + "abc");
  auto header = pair.read(20s);
  ASSERT_TRUE(header) << header.error().text();
  EXPECT_EQ(*header, (Header{{"callerid", "/talker"}}));
  // What follows, the first frame, is still there for the frame reader.
  std::string next(7, '\0');
  boost::asio::read(*pair.socket, boost::asio::buffer(next));
  EXPECT_EQ(next, u32(3) + "abc");
}

TEST(AsyncReadHeader, ALimitThatPassesClosesTheSocket) {
  Reading pair;
  auto header = pair.read(100ms);
  ASSERT_FALSE(header);
  EXPECT_EQ(header.error().text(), kReadTimedOut);
  EXPECT_FALSE(pair.socket->is_open());
}

}  // namespace
}  // namespace graph::tcpros

/*
 * Exercises read_header_block and read_frame against a live connected socket pair: a test writes
 * raw bytes on the peer side, then reads them on the other side under a cap and usually a
 * deadline. Both readers take a four-byte length first, compare it with the cap and only then wait
 * for the body. Results carry either the value or an error, and the tests pin the exact error text
 * for a cut-off stream, an excessive length and a timeout. Larger frames are sent from a second
 * thread while the test thread reads.
 */
#include "tests/support/socket_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include <boost/asio/write.hpp>

#include "graph/msgs/frame.hpp"
#include "graph/msgs/string_codec.hpp"
#include "bytes.hpp"
#include "tests/support/loopback.hpp"

namespace graph::tcpros {
namespace {

using graph::test::Deadline;
using graph::test::read_frame;
using graph::test::read_header_block;
using test::str;
using test::u32;

// `socket` is read by the functions under test with its own io_context, which nothing
// else runs.
using Pair = graph::test::LoopbackPair;

// Inheriting the pair gives each test its own fresh connection, with `io`, `socket`, `send` and
// `hang_up` usable as if they were members of the test.
class SocketReader : public testing::Test, protected Pair {};

// A generous bound for reads that should finish or fail by themselves, so a reader that hangs
// fails the test instead of stalling it.
Deadline soon() { return std::chrono::steady_clock::now() + std::chrono::seconds(20); }
Deadline in_100ms() { return std::chrono::steady_clock::now() + std::chrono::milliseconds(100); }

TEST_F(SocketReader, ReadsAHeaderBlockAndLeavesTheNextBytes) {
  // Header and frame go out in one write, so the reader may find both waiting. It has to stop
  // exactly at the end of the header block, since bytes taken beyond it would be missing from
  // read_frame below.
  send(write_header({{"md5sum", "*"}, {"callerid", "/rostopic"}}) + u32(3) + "abc");
  auto header = read_header_block(io, *socket, kHeaderCap, soon());
  ASSERT_TRUE(header) << header.error().text();
  EXPECT_EQ(*header, (Header{{"md5sum", "*"}, {"callerid", "/rostopic"}}));
  auto frame = read_frame(io, *socket, 16, soon());
  ASSERT_TRUE(frame) << frame.error().text();
  EXPECT_EQ(*frame, u32(3) + "abc");
}

TEST(SocketReaderHeader, Failures) {
  struct Case {
    const char* what;
    std::string bytes;  // sent before the peer hangs up
    std::uint32_t cap;
    std::string error;
  };
  // Lengths here count what follows them. str("oops") is 4 length bytes plus 4 characters, so
  // u32(8) is complete and fails on its content, while str("a=1") supplies 7 of the 20 bytes
  // declared.
  const Case cases[] = {
      {"closed before T", "", kHeaderCap, "failed to fill whole buffer"},
      {"closed inside T", "\x10\x00", kHeaderCap, "failed to fill whole buffer"},
      {"closed inside the fields", u32(20) + str("a=1"), kHeaderCap, "failed to fill whole buffer"},
      {"T above the cap", u32(kHeaderCap + 1), kHeaderCap,
       "connection header of 1048577 bytes exceeds the limit of 1048576 bytes"},
      {"field without =", u32(8) + str("oops"), kHeaderCap, "Map rows need to have a format of key=value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Pair pair;
    pair.send(c.bytes);
    // Ending the stream makes the short cases fail at once on the missing bytes; with the peer
    // still connected they would run into the deadline and give another error.
    pair.hang_up();
    auto header = read_header_block(pair.io, *pair.socket, c.cap, soon());
    ASSERT_FALSE(header);
    EXPECT_EQ(header.error().text(), c.error);
  }
}

TEST_F(SocketReader, OversizedHeaderIsRefusedWithoutWaitingForItsBytes) {
  send(u32(0xFFFFFFFF));  // the peer stays connected and sends nothing more
  auto header = read_header_block(io, *socket, kHeaderCap, soon());
  ASSERT_FALSE(header);
  EXPECT_EQ(header.error().kind(), ErrorKind::protocol);
  EXPECT_EQ(header.error().text(), "connection header of 4294967295 bytes exceeds the limit of 1048576 bytes");
}

TEST_F(SocketReader, FramesArriveWholeEvenWhenSentInPieces) {
  std::string frames;
  ASSERT_TRUE(msgs::append_string_frame(frames, "hello"));
  frames += u32(0);
  ASSERT_TRUE(msgs::append_string_frame(frames, std::string(100000, 'x')));
  // Dribble the bytes in uneven pieces from another thread, so reads see partial data
  // and the sender never waits on a full socket buffer while nobody reads.
  std::thread sender([&] {
    for (std::size_t at = 0; at < frames.size();) {
      // Piece sizes begin 1, 2, 4, so the first length prefix is itself split. From offset 21 on,
      // a piece is about 40000 bytes: 40001, then 40004, and min cuts the last to the 19999 that
      // remain of 100025.
      const std::size_t n = std::min<std::size_t>(at % 7 + 1 + (at > 20 ? 40000 : 0), frames.size() - at);
      send(std::string_view(frames).substr(at, n));
      at += n;
    }
  });
  auto first = read_frame(io, *socket, 256u << 20, soon());
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(msgs::decode_string_message(msgs::frame_payload(*first)), "hello");
  auto empty = read_frame(io, *socket, 256u << 20, soon());
  ASSERT_TRUE(empty);
  // A frame without payload is a valid result of four bytes, not an end of stream.
  EXPECT_EQ(*empty, u32(0));
  auto big = read_frame(io, *socket, 256u << 20);  // no deadline
  ASSERT_TRUE(big);
  // The returned frame keeps its own length prefix: 4 bytes for it, 4 for the string's length,
  // then the text.
  EXPECT_EQ(big->size(), 4 + 4 + 100000u);
  EXPECT_EQ(msgs::decode_string_message(msgs::frame_payload(*big)), std::string(100000, 'x'));
  sender.join();
}

TEST_F(SocketReader, LargeFramesGrowTheirBufferAsBytesArriveAndComeOutWhole) {
  // Larger than the part of a frame that is allocated at once, and not a power of two,
  // so the buffer grows several times and its last step is a partial one.
  std::string text(3 * 1024 * 1024 + 12345, '\0');
  // The pattern repeats every 26 bytes, which does not divide the 65536 sent at a time, so a lost
  // or misplaced chunk changes the text.
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  std::string frame_bytes;
  ASSERT_TRUE(msgs::append_string_frame(frame_bytes, text));
  std::thread sender([&] {
    for (std::size_t at = 0; at < frame_bytes.size(); at += 65536)
      send(std::string_view(frame_bytes).substr(at, 65536));
  });
  auto frame = read_frame(io, *socket, 256u << 20, soon());
  // Joined before the assertion, because a failing ASSERT returns from the test and destroying a
  // joinable thread ends the process.
  sender.join();
  ASSERT_TRUE(frame) << frame.error().text();
  EXPECT_EQ(*frame, frame_bytes);
}

TEST_F(SocketReader, FrameAboveTheCapIsRefusedBeforeAllocating) {
  send(u32(0xFFFFFFFF));
  auto frame = read_frame(io, *socket, 256u << 20, soon());
  ASSERT_FALSE(frame);
  EXPECT_EQ(frame.error().kind(), ErrorKind::protocol);
  EXPECT_EQ(frame.error().text(), "message frame of 4294967295 bytes exceeds the limit of 268435456 bytes");
}

TEST_F(SocketReader, FrameAtTheCapIsRead) {
  send(u32(5) + "12345");
  // The cap applies to the payload alone and is inclusive: 5 bytes pass under a cap of 5 although
  // 9 are returned.
  auto frame = read_frame(io, *socket, 5, soon());
  ASSERT_TRUE(frame) << frame.error().text();
  EXPECT_EQ(*frame, u32(5) + "12345");
}

TEST_F(SocketReader, FrameCutShortByThePeer) {
  send(u32(10) + "hello");
  hang_up();
  auto frame = read_frame(io, *socket, 256u << 20, soon());
  ASSERT_FALSE(frame);
  EXPECT_EQ(frame.error().text(), "failed to fill whole buffer");
}

TEST_F(SocketReader, DeadlineClosesTheSocketOfAStalledPeer) {
  send(u32(10) + "hel");
  // The peer has sent 3 of 10 bytes and stays connected, so only the deadline can end this read.
  auto frame = read_frame(io, *socket, 256u << 20, in_100ms());
  ASSERT_FALSE(frame);
  EXPECT_EQ(frame.error().text(), "timed out waiting for the peer");
  EXPECT_FALSE(socket->is_open());
  // A header read that sees nothing at all times out the same way.
  Pair silent;
  auto header = read_header_block(silent.io, *silent.socket, kHeaderCap, in_100ms());
  ASSERT_FALSE(header);
  EXPECT_EQ(header.error().text(), "timed out waiting for the peer");
}

}  // namespace
}  // namespace graph::tcpros

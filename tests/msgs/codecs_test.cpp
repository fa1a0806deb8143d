/*
 * Checks the message codecs byte by byte. Expected bytes are put together from u32, four
 * little-endian bytes, and str, such a length followed by the text. The decoders take a bare
 * payload, while the append functions add a whole frame, the payload length and then the payload,
 * behind whatever the buffer already holds. The round-trip tests therefore pass a frame through
 * frame_payload before decoding it.
 */
#include <gtest/gtest.h>

#include <optional>

#include "graph/msgs/clock_codec.hpp"
#include "graph/msgs/frame.hpp"
#include "graph/msgs/log_codec.hpp"
#include "graph/msgs/string_codec.hpp"
#include "../tcpros/bytes.hpp"

namespace graph::msgs {
namespace {

using tcpros::test::str;
using tcpros::test::u32;

// One payload with either the text it decodes to or the error it gives.
struct StringCase {
  const char* what;
  std::string payload;
  // Empty means that decoding must fail; only then is error compared.
  std::optional<std::string> data;
  std::string error;
};

// The declared length is checked against the bytes present, then just that many bytes are checked
// as UTF-8. Anything behind them is ignored, even 0xFF. The text with a NUL is built with an
// explicit size, since a plain literal would end at the NUL.
TEST(DecodeStringMessage, Table) {
  const StringCase cases[] = {
      {"four zero bytes", u32(0), "", ""},
      {"no bytes", "", std::nullopt, "failed to fill whole buffer"},
      {"length cut short", "\x05\x00", std::nullopt, "failed to fill whole buffer"},
      {"declares 10 carries 5", u32(10) + "hello", std::nullopt, "failed to fill whole buffer"},
      {"extra bytes ignored", str("hello") + "trailing", "hello", ""},
      {"UTF-8 text", str("gr\xC3\xBC\xC3\x9F"), "gr\xC3\xBC\xC3\x9F", ""},
      {"NUL bytes are text", str(std::string("a\0b", 3)), std::string("a\0b", 3), ""},
      {"0xFF", str("\xFF"), std::nullopt, "invalid utf-8 sequence of 1 bytes from index 0"},
      {"ends inside a sequence", str("ab\xE2\x82"), std::nullopt, "incomplete utf-8 byte sequence from index 2"},
      {"invalid bytes beyond the string are not looked at", str("ok") + "\xFF", "ok", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto data = decode_string_message(c.payload);
    if (c.data) {
      ASSERT_TRUE(data) << data.error().text();
      EXPECT_EQ(*data, *c.data);
    } else {
      ASSERT_FALSE(data);
      EXPECT_EQ(data.error().text(), c.error);
    }
  }
}

TEST(StringFrame, EncodesAFrameThatDecodesBack) {
  std::string frame = "kept";
  ASSERT_TRUE(append_string_frame(frame, "hello world"));
  // 15 is the four bytes of the string's own length plus the 11 of "hello world".
  EXPECT_EQ(frame, "kept" + u32(15) + str("hello world"));
  // Skips the four characters of "kept", so that the view starts at the frame's length.
  auto data = decode_string_message(frame_payload(std::string_view(frame).substr(4)));
  ASSERT_TRUE(data);
  EXPECT_EQ(*data, "hello world");
}

TEST(DecodeClockMessage, ReadsSecThenNsecLittleEndian) {
  // "extra" is a literal of its own because a hex escape takes every hex digit that follows, and
  // would swallow the 'e'.
  auto clock = decode_clock_message(
      "\x01\x02\x03\x04\xFF\xFF\xFF\xFF"
      "extra");
  ASSERT_TRUE(clock);
  EXPECT_EQ(clock->sec, 0x04030201u);
  // The nanoseconds are not held to a range; the four bytes come through as they are.
  EXPECT_EQ(clock->nsec, 0xFFFFFFFFu);
  // Five bytes are enough for sec but not for nsec, and must fail like an empty payload.
  for (std::string_view short_payload : {std::string_view(""), std::string_view("\x01\x02\x03\x04\x05", 5)}) {
    auto failed = decode_clock_message(short_payload);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "failed to fill whole buffer");
  }
  std::string frame;
  append_clock_frame(frame, {1700000000, 999999999});
  EXPECT_EQ(frame, u32(8) + u32(1700000000) + u32(999999999));
  EXPECT_EQ(decode_clock_message(frame_payload(frame)), (time::Time{1700000000, 999999999}));
}

// Leaves seq, stamp, frame_id and function at their defaults, for the tests to fill in as needed.
LogRecord listener_record() {
  LogRecord r;
  r.level = kLogInfo;
  r.name = "/listener";
  r.msg = "Received: hello";
  r.file = "src/main2.cpp";
  r.line = 29;
  r.topics = {"/rosout"};
  return r;
}

TEST(LogFrame, PayloadLengthFollowsTheLayout) {
  const LogRecord r = listener_record();
  std::string frame;
  ASSERT_TRUE(append_log_frame(frame, r));
  // In order: seq, stamp, empty frame_id, level, name, msg, file, empty function, line, topic
  // count and one topic. That makes 4+8+4+1+13+19+17+4+4+4+11 = 89 bytes, and 93 with the frame's
  // length.
  const std::size_t expected =
      4 + 8 + 4 + 1 + (4 + r.name.size()) + (4 + r.msg.size()) + (4 + r.file.size()) + 4 + 4 + 4 + (4 + 7);
  EXPECT_EQ(log_payload_size(r), expected);
  EXPECT_EQ(frame.size(), 4 + expected);
  EXPECT_EQ(frame.substr(0, 4), u32(static_cast<std::uint32_t>(expected)));
}

TEST(LogFrame, BytesInDefinitionOrderWithTheGivenSeqAndStamp) {
  LogRecord r = listener_record();
  r.frame_id = "map";
  r.function = "callback";
  r.level = 3;  // a level outside the five codes travels as it is
  r.topics = {"/rosout", "/chatter", ""};
  std::string frame;
  // The seq and stamp passed here go into the frame in place of the record's own.
  ASSERT_TRUE(append_log_frame(frame, r, 0x01020304, {1700000000, 5}));
  const std::string payload = u32(0x01020304) + u32(1700000000) + u32(5) + str("map") + "\x03" + str("/listener") +
                              str("Received: hello") + str("src/main2.cpp") + str("callback") + u32(29) + u32(3) +
                              str("/rosout") + str("/chatter") + str("");
  EXPECT_EQ(frame, u32(static_cast<std::uint32_t>(payload.size())) + payload);
}

TEST(LogFrame, AppendsToAReusedBufferAndUsesTheRecordsOwnSeqByDefault) {
  LogRecord r;
  r.seq = 7;
  r.stamp = {1, 2};
  std::string buffer = "previous frame";
  ASSERT_TRUE(append_log_frame(buffer, r));
  // The level is built as one zero byte by count, since the literal "\0" would make an empty
  // string.
  const std::string payload = u32(7) + u32(1) + u32(2) + str("") + std::string(1, '\0') + str("") + str("") + str("") +
                              str("") + u32(0) + u32(0);
  EXPECT_EQ(buffer, "previous frame" + u32(static_cast<std::uint32_t>(payload.size())) + payload);
  buffer.clear();
  ASSERT_TRUE(append_log_frame(buffer, r, 8, {3, 4}));
  // Skips the frame's length; the next 12 bytes are seq, sec and nsec.
  EXPECT_EQ(buffer.substr(4, 12), u32(8) + u32(3) + u32(4));
}

}  // namespace
}  // namespace graph::msgs

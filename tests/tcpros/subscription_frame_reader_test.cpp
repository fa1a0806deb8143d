// Cutting a connection's byte stream into frames: pieces, bursts, large frames, the cap.

#include "graph/tcpros/subscription_frame_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "graph/msgs/string_codec.hpp"
#include "tests/tcpros/bytes.hpp"

namespace graph::tcpros {
namespace {

using test::u32;

// Feeds `bytes` in reads of at most `piece` bytes (as much as prepare() allows) and
// collects every frame cut; stops at a failure and gives its text.
struct Fed {
  std::vector<std::string> frames;
  std::string failure;
  std::size_t largest_buffer = 0;  // the largest space prepare() offered
};
Fed feed(FrameReader& reader, std::string_view bytes, std::size_t piece) {
  Fed fed;
  for (std::size_t at = 0; at < bytes.size();) {
    auto space = reader.prepare();
    fed.largest_buffer = std::max(fed.largest_buffer, space.size());
    const std::size_t n = std::min({piece, space.size(), bytes.size() - at});
    std::memcpy(space.data(), bytes.data() + at, n);
    reader.commit(n);
    at += n;
    for (;;) {
      auto cut = reader.next();
      if (!cut) {
        fed.failure = cut.error().text();
        return fed;
      }
      if (!*cut) break;
      fed.frames.emplace_back(**cut);
    }
  }
  return fed;
}

std::string string_frame(std::string_view text) {
  std::string out;
  EXPECT_TRUE(msgs::append_string_frame(out, text));
  return out;
}

TEST(FrameReader, CutsWholeFramesWhateverThePiecesAre) {
  const std::string big(100000, 'x');
  const std::string stream = string_frame("hello") + u32(0) + string_frame(big) + string_frame("");
  for (std::size_t piece : {std::size_t(1), std::size_t(3), std::size_t(7), std::size_t(4096), stream.size()}) {
    FrameReader reader(256u << 20);
    auto fed = feed(reader, stream, piece);
    ASSERT_EQ(fed.failure, "") << piece;
    ASSERT_EQ(fed.frames.size(), 4u) << piece;
    EXPECT_EQ(fed.frames[0], string_frame("hello"));
    EXPECT_EQ(fed.frames[1], u32(0));
    EXPECT_EQ(fed.frames[2], string_frame(big));
    EXPECT_EQ(fed.frames[3], string_frame(""));
  }
}

TEST(FrameReader, OneReadTakesABurstOfSmallFrames) {
  std::string burst;
  for (int i = 0; i < 1000; ++i) burst += string_frame(std::to_string(i));
  FrameReader reader(256u << 20);
  auto space = reader.prepare();
  ASSERT_GE(space.size(), burst.size());
  std::memcpy(space.data(), burst.data(), burst.size());
  reader.commit(burst.size());
  // Every view stays valid until the next read.
  std::vector<std::string_view> frames;
  for (int i = 0; i < 1000; ++i) {
    auto cut = reader.next();
    ASSERT_TRUE(cut && *cut) << i;
    frames.push_back(**cut);
  }
  EXPECT_FALSE(*reader.next());
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(frames[i], string_frame(std::to_string(i)));
}

TEST(FrameReader, ALargeFrameGrowsItsBufferAsBytesArrive) {
  // Larger than what is allocated at once, and not a power of two, so the buffer grows
  // several times and its last step is a partial one.
  std::string text(3 * 1024 * 1024 + 12345, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  const std::string whole = string_frame(text);
  FrameReader reader(256u << 20);
  auto fed = feed(reader, whole, 65536);
  ASSERT_EQ(fed.failure, "");
  ASSERT_EQ(fed.frames.size(), 1u);
  EXPECT_EQ(fed.frames[0], whole);

  // Announced at the cap and never sent: what is held is what came, not the announced size.
  FrameReader announced(256u << 20);
  auto started = feed(announced, u32(256u << 20) + std::string(1024, 'x'), 65536);
  EXPECT_TRUE(started.frames.empty());
  EXPECT_LE(announced.prepare().size(), FrameReader::kEagerFrameBytes);
}

TEST(FrameReader, ALengthAboveTheCapIsRefused) {
  struct Case {
    std::uint32_t cap;
    std::string bytes;
    std::string failure;
    std::size_t frames;
  } cases[] = {
      {256u << 20, u32(0xFFFFFFFF), "message frame of 4294967295 bytes exceeds the limit of 268435456 bytes", 0},
      {256u << 20, u32((256u << 20) + 1), "message frame of 268435457 bytes exceeds the limit of 268435456 bytes", 0},
      {5, u32(5) + "12345" + u32(6), "message frame of 6 bytes exceeds the limit of 5 bytes", 1},
  };
  for (const auto& c : cases) {
    FrameReader reader(c.cap);
    auto fed = feed(reader, c.bytes, c.bytes.size());
    EXPECT_EQ(fed.failure, c.failure);
    EXPECT_EQ(fed.frames.size(), c.frames);
  }
}

}  // namespace
}  // namespace graph::tcpros

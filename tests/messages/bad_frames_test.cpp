// Generated message types refuse bad payloads with the texts of the library's own
// String decoder: a payload that ends early or announces more than it holds is "failed
// to fill whole buffer", a string that is not UTF-8 its UTF-8 reason; none allocates
// what a count announces beyond the frame.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "graph/msgs/frame.hpp"
#include "graph/msgs/generated.hpp"
#include "graph/msgs/string.hpp"
#include "graph/msgs/wire.hpp"
#include "graph_test_msgs/Nothings.hpp"
#include "sensor_msgs/Image.hpp"
#include "sensor_msgs/JointState.hpp"
#include "std_msgs/Header.hpp"
#include "std_msgs/String.hpp"
#include "tf2_msgs/TFMessage.hpp"

namespace graph::test {
namespace {

// Shared by counts, lengths and integer fields alike, since the wire format writes each of them as
// the same four bytes.
std::string u32(std::uint32_t v) {
  std::string out;
  msgs::append_u32(out, v);
  return out;
}
// The length counts bytes, not characters: "gr\xC3\xBC\xC3\x9F" announces 6. A text with a NUL
// inside must come in as a sized std::string, because a literal would end at the NUL.
std::string str(std::string_view text) { return u32(static_cast<std::uint32_t>(text.size())) + std::string(text); }

// Gives nullopt for a payload that decodes, so a row that is wrongly accepted shows up as a
// missing error.
template <class M>
std::optional<Error> decode_error(std::string_view payload) {
  auto decoded = msgs::MessageTraits<M>::decode(payload);
  if (decoded) return std::nullopt;
  return decoded.error();
}

TEST(GeneratedBadFrames, StringDecodesExactlyAsTheLibrarysString) {
  const std::string payloads[] = {
      "",
      "\x05\x00",
      u32(10) + "hello",
      str("hello") + "trailing",
      str("\xFF"),
      str("ab\xE2\x82"),
      str("gr\xC3\xBC\xC3\x9F"),
      str(std::string("a\0b", 3)),
      u32(0xFFFFFFFF),
  };
  for (const auto& payload : payloads) {
    SCOPED_TRACE(testing::PrintToString(payload));
    auto ours = msgs::MessageTraits<std_msgs::String>::decode(payload);
    auto library = msgs::MessageTraits<msgs::String>::decode(payload);
    // Has to stop the test on a mismatch: the branches below read the value or the error of both
    // results after looking only at ours.
    ASSERT_EQ(ours.has_value(), library.has_value());
    if (ours) {
      EXPECT_EQ(ours->data, library->data);
    } else {
      EXPECT_EQ(ours.error(), library.error());
    }
  }
}

// The message type is a template argument that differs per row, so each row decodes while the
// table is built and keeps just the resulting error.
TEST(GeneratedBadFrames, Table) {
  // 19 bytes: three integers of 4, a length of 4 and "map". Cut to 10 it ends two bytes into nsec;
  // cut to 18 it holds two of the three announced frame_id bytes.
  const std::string header = u32(1) + u32(2) + u32(3) + str("map");
  struct Case {
    const char* what;
    std::optional<Error> error;
    std::string expected;
  };
  const std::string short_buffer(msgs::kShortBuffer);
  // UTF-8 reasons give the index within the string, not the payload: "x\xE2\x82" breaks off at
  // index 1. The TFMessage announces two transforms and holds one header. Elements without fields
  // take no bytes, so the remaining length cannot limit their count; kMaxEmptyElements does.
  const Case cases[] = {
      {"Header of no bytes", decode_error<std_msgs::Header>(""), short_buffer},
      {"Header cut inside the stamp", decode_error<std_msgs::Header>(header.substr(0, 10)), short_buffer},
      {"Header cut inside frame_id", decode_error<std_msgs::Header>(header.substr(0, header.size() - 1)), short_buffer},
      {"Header with frame_id not UTF-8", decode_error<std_msgs::Header>(u32(1) + u32(2) + u32(3) + str("\xFF")),
       "invalid utf-8 sequence of 1 bytes from index 0"},
      {"Image whose data count is beyond the frame",
       decode_error<sensor_msgs::Image>(header + u32(1) + u32(1) + str("mono8") + "\x00" + u32(1) + u32(0xFFFFFFFF) +
                                        "abc"),
       short_buffer},
      {"Image whose data is one byte short",
       decode_error<sensor_msgs::Image>(header + u32(1) + u32(1) + str("mono8") + std::string(1, '\0') + u32(1) +
                                        u32(4) + "abc"),
       short_buffer},
      {"JointState whose name count is beyond the frame",
       decode_error<sensor_msgs::JointState>(header + u32(1'000'000'000) + str("a")), short_buffer},
      {"JointState with a name that ends inside a sequence",
       decode_error<sensor_msgs::JointState>(header + u32(2) + str("ok") + str("x\xE2\x82")),
       "incomplete utf-8 byte sequence from index 1"},
      {"TFMessage whose transform count is beyond the frame", decode_error<tf2_msgs::TFMessage>(u32(2) + header),
       short_buffer},
      {"an array of a type without fields beyond its own bound",
       decode_error<graph_test_msgs::Nothings>(u32(msgs::detail::kMaxEmptyElements + 1)), short_buffer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.error.has_value());
    EXPECT_EQ(c.error->kind(), ErrorKind::protocol);
    EXPECT_EQ(c.error->text(), c.expected);
  }
}

// The extra bytes are not valid UTF-8, so they would also show if they were read into frame_id.
TEST(GeneratedBadFrames, BytesAfterTheFieldsAreIgnored) {
  auto decoded = msgs::MessageTraits<std_msgs::Header>::decode(u32(1) + u32(2) + u32(3) + str("map") + "\xFF\xFF");
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->frame_id, "map");
}

// Works on sizes alone, so no gigabytes are allocated. The count itself takes 4 bytes: kMaxPayload
// - 4 plus 4 just fits, and kMaxPayload - 3 plus 4 is one too many.
TEST(GeneratedEncode, APayloadOrCountBeyondAUint32IsRefused) {
  struct Case {
    const char* what;
    std::size_t bytes;
    std::size_t count;
    bool fits;
  };
  const Case cases[] = {
      {"the largest payload", msgs::kMaxPayload - 4, 0, true},
      {"one byte more", msgs::kMaxPayload - 3, 0, false},
      {"a count of 2^32", 0, std::size_t{1} << 32, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    msgs::detail::Sizer size;
    size.add(c.bytes);
    // A count of 2^32 is refused for its own value, one more than a uint32 holds, although the row
    // adds no element bytes.
    size.add_count(c.count);
    auto fits = msgs::detail::check_frame_size(size);
    EXPECT_EQ(fits.has_value(), c.fits);
    if (!fits) {
      EXPECT_EQ(fits.error().text(), msgs::kPayloadTooLarge);
    }
  }
}

}  // namespace
}  // namespace graph::test

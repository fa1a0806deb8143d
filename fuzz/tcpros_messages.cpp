// The std_msgs/String and rosgraph_msgs/Clock decoders on one payload, and the
// frames the encoders write read back.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.hpp"
#include "graph/msgs/clock_codec.hpp"
#include "graph/msgs/string_codec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view payload(reinterpret_cast<const char*>(data), size);

  const graph::Result<std::string> text = graph::msgs::decode_string_message(payload);
  if (text) {
    // The 4 accounts for the length field before the text; the check allows payload bytes left
    // over after it.
    FUZZ_CHECK(text->size() + 4 <= payload.size());
    std::string frame;
    FUZZ_CHECK(graph::msgs::append_string_frame(frame, *text).has_value());
    // The frame opens with its own 4-byte length, which the decoder does not expect, so it is
    // skipped.
    const graph::Result<std::string> again = graph::msgs::decode_string_message(std::string_view(frame).substr(4));
    FUZZ_CHECK(again.has_value() && *again == *text);
  } else {
    FUZZ_CHECK(text.error().kind() == graph::ErrorKind::protocol);
  }

  const graph::Result<graph::time::Time> clock = graph::msgs::decode_clock_message(payload);
  // Size alone decides: any 8 bytes must decode, and a longer payload is accepted as well.
  FUZZ_CHECK(clock.has_value() == (payload.size() >= 8));
  if (clock) {
    std::string frame;
    graph::msgs::append_clock_frame(frame, *clock);
    // A 4-byte frame length plus the 8 bytes of the time.
    FUZZ_CHECK(frame.size() == 12);
    const graph::Result<graph::time::Time> again = graph::msgs::decode_clock_message(std::string_view(frame).substr(4));
    FUZZ_CHECK(again.has_value() && *again == *clock);
  }
  return 0;
}

/*
 * Converts a clock time to and from its 8-byte payload, sec before nsec; the encoder puts the
 * length 8 in front, which the decoder expects already removed.
 */
#include "graph/msgs/clock_codec.hpp"

#include "graph/msgs/wire.hpp"

namespace graph::msgs {

Result<time::Time> decode_clock_message(std::string_view payload) {
  WireReader reader(payload);
  auto sec = reader.u32();
  if (!sec) return forward_error(sec);
  auto nsec = reader.u32();
  if (!nsec) return forward_error(nsec);
  return time::Time{*sec, *nsec};
}

void append_clock_frame(std::string& out, time::Time clock) {
  append_u32(out, 8);
  append_u32(out, clock.sec);
  append_u32(out, clock.nsec);
}

}  // namespace graph::msgs

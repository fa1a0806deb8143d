// rosgraph_msgs/Clock: its type identity and decoder are those of msgs/type_identity
// and msgs/clock_codec, kept out of the public header.
#include "graph/msgs/clock.hpp"

#include "graph/msgs/clock_codec.hpp"
#include "graph/msgs/type_identity.hpp"

namespace graph::msgs {

const msgs::TypeIdentity& MessageTraits<Clock>::type() noexcept { return msgs::kClockType; }

Result<Clock> MessageTraits<Clock>::decode(std::string_view payload) {
  auto wire = msgs::decode_clock_message(payload);
  if (!wire) return forward_error(wire);
  return Clock{time::Time{wire->sec, wire->nsec}};
}

}  // namespace graph::msgs

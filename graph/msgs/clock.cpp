// rosgraph_msgs/Clock: its type identity and decoder are those of tcpros/, kept out of
// the public header.
#include "graph/msgs/clock.hpp"

#include "graph/tcpros/clock_message.hpp"
#include "graph/tcpros/type_identity.hpp"

namespace graph::msgs {

const tcpros::TypeIdentity& MessageTraits<Clock>::type() noexcept { return tcpros::kClockType; }

Result<Clock> MessageTraits<Clock>::decode(std::string_view payload) {
  auto wire = tcpros::decode_clock_message(payload);
  if (!wire) return forward_error(wire);
  return Clock{time::Time{wire->sec, wire->nsec}};
}

}  // namespace graph::msgs

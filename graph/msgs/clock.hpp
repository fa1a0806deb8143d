#pragma once
// rosgraph_msgs/Clock: the simulated time that a simulator publishes on "/clock".

#include <string_view>

#include "graph/msgs/message_traits.hpp"
#include "graph/tcpros/clock_message.hpp"
#include "graph/time/time.hpp"

namespace graph::msgs {

struct Clock {
  time::Time clock;
};

template <>
struct MessageTraits<Clock> {
  static const tcpros::TypeIdentity& type() noexcept { return tcpros::kClockType; }
  // Fails with "failed to fill whole buffer" for fewer than 8 bytes.
  static Result<Clock> decode(std::string_view payload) {
    auto wire = tcpros::decode_clock_message(payload);
    if (!wire) return forward_error(wire);
    return Clock{time::Time{wire->sec, wire->nsec}};
  }
};

}  // namespace graph::msgs

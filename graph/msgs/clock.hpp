#pragma once
// Public header of the graph library.
// rosgraph_msgs/Clock: the simulated time that a simulator publishes on "/clock".

#include <string_view>

#include "graph/msgs/message_traits.hpp"
#include "graph/time/time.hpp"

namespace graph::msgs {

struct Clock {
  time::Time clock;
};

template <>
struct MessageTraits<Clock> {
  static const msgs::TypeIdentity& type() noexcept;
  // Fails with "failed to fill whole buffer" for fewer than 8 bytes.
  static Result<Clock> decode(std::string_view payload);
};

}  // namespace graph::msgs

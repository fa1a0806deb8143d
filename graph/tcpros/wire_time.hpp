#pragma once
// The ROS 1 `time` as it travels: uint32 seconds, then uint32 nanoseconds within the second.

#include <cstdint>

namespace graph::tcpros {

struct WireTime {
  std::uint32_t sec = 0;
  std::uint32_t nsec = 0;
  friend bool operator==(const WireTime&, const WireTime&) = default;
};

}  // namespace graph::tcpros

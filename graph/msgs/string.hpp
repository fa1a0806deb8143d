#pragma once
// std_msgs/String as the application sees it.

#include <string>
#include <string_view>

#include "graph/msgs/message_traits.hpp"
#include "graph/tcpros/string_message.hpp"

namespace graph::msgs {

struct String {
  std::string data;  // valid UTF-8, any length
};

template <>
struct MessageTraits<String> {
  static const tcpros::TypeIdentity& type() noexcept { return tcpros::kStdStringType; }
  // Fails with the decoder's reason (short payload, invalid UTF-8).
  static Result<String> decode(std::string_view payload) {
    auto data = tcpros::decode_string_message(payload);
    if (!data) return forward_error(data);
    return String{std::move(*data)};
  }
};

}  // namespace graph::msgs

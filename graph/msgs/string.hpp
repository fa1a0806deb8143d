#pragma once
// Public header of the graph library.
// std_msgs/String as the application sees it.

#include <string>
#include <string_view>

#include "graph/msgs/message_traits.hpp"

namespace graph::msgs {

struct String {
  std::string data;  // valid UTF-8, any length
};

template <>
struct MessageTraits<String> {
  static const msgs::TypeIdentity& type() noexcept;
  // Fails with the decoder's reason (short payload, invalid UTF-8).
  static Result<String> decode(std::string_view payload);
  // Appends the whole frame (uint32 length, then the payload) of `message` to `out`.
  // Fails, appending nothing, when the text does not fit a frame or is not UTF-8.
  static Status encode(std::string& out, const String& message);
};

}  // namespace graph::msgs

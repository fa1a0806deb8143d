#pragma once
// The frame handler of std_msgs/String that tests and test tools give a subscription:
// the callback gets each message's text, as subscribe would give an application's.

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "graph/msgs/string_codec.hpp"
#include "graph/msgs/type_identity.hpp"
#include "graph/tcpros/subscription_message_handler.hpp"

namespace graph::test {

inline tcpros::FrameHandler string_frames(std::function<void(std::string)> callback) {
  return [callback = std::move(callback)](std::string_view payload, const msgs::TypeIdentity&) {
    auto message = msgs::decode_string_message(payload);
    if (!message) return Status(forward_error(message));
    callback(std::move(*message));
    return Status();
  };
}

}  // namespace graph::test

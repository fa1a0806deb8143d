#pragma once
// What a subscription does with each payload it delivers: decode it as the subscribed
// type and call the application's callback. One type-erased function, made where the
// type is known (subscribe, or a test) and called by the callback thread, so that one
// subscription machinery serves every message type.

#include <functional>
#include <string_view>
#include <utility>

#include "graph/error/error.hpp"

namespace graph::tcpros {

// Decodes `payload` (the bytes after a frame's 4 length bytes) and, when it decodes,
// calls the callback with the message. Returns the decoder's failure otherwise; the
// callback is then not called. Runs on the subscription's callback thread only, one
// call at a time; blocks for as long as the callback does.
using FrameHandler = std::function<Status(std::string_view payload)>;

// The frame handler as the callback thread holds it: no second erasure, only the
// name that the thread's body takes it by.
class MessageHandler final {
 public:
  explicit MessageHandler(FrameHandler handler) : handler_(std::move(handler)) {}
  Status handle(std::string_view payload) const { return handler_(payload); }

 private:
  FrameHandler handler_;
};

}  // namespace graph::tcpros

#pragma once
// What a subscription does with each payload it delivers: decode it as the subscribed
// type and call the application's callback. Type-erased so that one subscription
// machinery serves every message type.

#include <functional>
#include <string>
#include <string_view>

#include "graph/error/error.hpp"
#include "graph/time/time.hpp"

namespace graph::tcpros {

class MessageHandler {
 public:
  virtual ~MessageHandler() = default;
  // Decodes `payload` (the bytes after a frame's 4 length bytes) and, when it decodes,
  // calls the callback with the message. Returns the decoder's failure otherwise; the
  // callback is then not called. Runs on the subscription's callback thread only, one
  // call at a time; blocks for as long as the callback does.
  virtual Status handle(std::string_view payload) = 0;
};

// std_msgs/String: the callback gets the `data` text.
class StringHandler final : public MessageHandler {
 public:
  explicit StringHandler(std::function<void(std::string)> callback) : callback_(std::move(callback)) {}
  Status handle(std::string_view payload) override;

 private:
  std::function<void(std::string)> callback_;
};

// rosgraph_msgs/Clock: the callback gets the `clock` time.
class ClockHandler final : public MessageHandler {
 public:
  explicit ClockHandler(std::function<void(time::Time)> callback) : callback_(std::move(callback)) {}
  Status handle(std::string_view payload) override;

 private:
  std::function<void(time::Time)> callback_;
};

}  // namespace graph::tcpros

/*
 * Decodes a payload as one message type and hands the result to the callback; when decoding fails,
 * the decoder's error is returned and the callback is skipped.
 */
#include "graph/tcpros/subscription_message_handler.hpp"

#include "graph/msgs/clock_codec.hpp"
#include "graph/msgs/string_codec.hpp"

namespace graph::tcpros {

Status StringHandler::handle(std::string_view payload) {
  auto message = msgs::decode_string_message(payload);
  if (!message) return forward_error(message);
  callback_(std::move(*message));
  return {};
}

Status ClockHandler::handle(std::string_view payload) {
  auto clock = msgs::decode_clock_message(payload);
  if (!clock) return forward_error(clock);
  callback_(*clock);
  return {};
}

}  // namespace graph::tcpros

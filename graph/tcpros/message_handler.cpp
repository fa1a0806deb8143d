/*
 * Each handler decodes the payload before it calls its callback, so a payload that fails to decode
 * returns its error to the caller and the callback is skipped.
 */
#include "graph/tcpros/message_handler.hpp"

#include "graph/tcpros/clock_message.hpp"
#include "graph/tcpros/string_message.hpp"

namespace graph::tcpros {

Status StringHandler::handle(std::string_view payload) {
  auto message = decode_string_message(payload);
  if (!message) return forward_error(message);
  callback_(std::move(*message));
  return {};
}

Status ClockHandler::handle(std::string_view payload) {
  auto clock = decode_clock_message(payload);
  if (!clock) return forward_error(clock);
  callback_(*clock);
  return {};
}

}  // namespace graph::tcpros

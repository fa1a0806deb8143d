/*
 * Builds errors and turns them into report text, keeping the causes as one flat list, nearest
 * first, so that the text comes from a single loop.
 */
#include "graph/error/error.hpp"

namespace graph {

// Both call failures share one name; the final return covers a value outside the enumerators.
std::string_view kind_name(ErrorKind kind) noexcept {
  switch (kind) {
    case ErrorKind::naming: return "naming error";
    case ErrorKind::client_error: return "call failure";
    case ErrorKind::server_error: return "call failure";
    case ErrorKind::bad_parameter_value: return "bad parameter value";
    case ErrorKind::unresolvable_parameter: return "unresolvable parameter name";
    case ErrorKind::communication: return "communication failure";
    case ErrorKind::type_mismatch: return "type mismatch";
    case ErrorKind::interrupt_capture: return "interrupt capture failure";
    case ErrorKind::io: return "i/o error";
    case ErrorKind::protocol: return "protocol error";
    case ErrorKind::definition: return "message definition error";
    case ErrorKind::internal: return "internal error";
  }
  return "error";
}

Error::Error(ErrorKind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

// Lifts the nested causes up beside `cause`: putting B, caused by C, beneath A leaves A with [B,
// C] and B with none. chain() depends on this, as it does not descend into a cause's own list.
Error Error::caused_by(Error cause) && {
  std::vector<Error> nested = std::move(cause.causes_);
  cause.causes_.clear();
  causes_.push_back(std::move(cause));
  for (auto& c : nested) causes_.push_back(std::move(c));
  return std::move(*this);
}

std::string Error::chain() const {
  std::string out = text_;
  for (const auto& cause : causes_) {
    out += "\nCaused by:";
    out += cause.text_;
  }
  return out;
}

std::string Error::render() const {
  std::string out(kind_name(kind_));
  out += ": ";
  out += chain();
  return out;
}

}  // namespace graph

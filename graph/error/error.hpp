#pragma once
// The one error type of the client library: a kind, a text and the chain of causes
// beneath it. Operations that can fail return Result<T> (std::expected<T, Error>).

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace graph {

// The kinds of failure that callers may need to tell apart.
enum class ErrorKind {
  naming,                  // a name that is not a valid graph name
  client_error,            // XML-RPC call failure on our side ("Client error: ...")
  server_error,            // XML-RPC call failure on the server's side ("Server error: ...")
  bad_parameter_value,     // a private-parameter value that does not convert
  unresolvable_parameter,  // a private-parameter name that does not resolve
  communication,           // "Failure in communication with ROS API: ..."
  type_mismatch,           // a topic subscribed with two message types
  interrupt_capture,       // the console handler could not be installed
  io,                      // the system refused a socket, console or file operation
  protocol,                // a peer sent bytes that break the protocol
  internal,                // a broken invariant of the library itself
};

// The name of a kind as reports show it, for example "naming error".
std::string_view kind_name(ErrorKind kind) noexcept;

class Error {
 public:
  Error(ErrorKind kind, std::string text);

  ErrorKind kind() const noexcept { return kind_; }
  // The error's own text, without its causes.
  const std::string& text() const noexcept { return text_; }
  // The causes beneath this error, nearest first.
  const std::vector<Error>& causes() const noexcept { return causes_; }

  // Puts `cause`, followed by its own causes, beneath this error.
  Error caused_by(Error cause) &&;

  // The text followed by each cause's text, each preceded by "\nCaused by:".
  std::string chain() const;
  // The form that fatal-stop reports show: "<kind name>: " followed by chain().
  std::string render() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  ErrorKind kind_;
  std::string text_;
  std::vector<Error> causes_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

// Shorthand for returning a failure: `return fail(ErrorKind::io, "text");`
inline std::unexpected<Error> fail(ErrorKind kind, std::string text) {
  return std::unexpected<Error>(Error(kind, std::move(text)));
}
inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }

}  // namespace graph

#pragma once
// Public header of the graph library.
// The one error type of the client library: a kind, a text and the chain of causes
// beneath it. Operations that can fail return Result<T> (a std::expected<T, Error> that
// cannot be dropped silently), or Status when they give no value.

#include <expected>
#include <string>
#include <utility>
#include <string_view>
#include <type_traits>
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
  definition,              // a message definition that does not read or resolve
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

namespace detail {
template <class U>
inline constexpr bool is_unexpected = false;
template <class E>
inline constexpr bool is_unexpected<std::unexpected<E>> = true;
}  // namespace detail

// A value of T, or the Error that kept the operation from giving one. It is
// std::expected<T, Error> with every constructor and member of it, marked [[nodiscard]]
// on the type itself, since libstdc++ 12 does not mark std::expected: a call whose
// Result or Status is dropped without a look is a warning (an error in our build).
// A failure that is dropped on purpose says so with an explicit, commented (void).
template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
  using Base = std::expected<T, Error>;

 public:
  using Base::Base;
  Result() = default;
  // From a plain std::expected<T, Error>.
  Result(Base other) : Base(std::move(other)) {}

  // The comparisons of std::expected, declared again for Result: with the base's alone,
  // a Result on the right would be taken for a value of T (two Results do not even
  // compare on g++ 12).
  friend bool operator==(const Result& a, const Result& b) {
    return static_cast<const Base&>(a) == static_cast<const Base&>(b);
  }
  // Version 14 of the formatter runs a requires clause into the declaration after it.
  // clang-format off
  template <class U>
    requires(!std::is_void_v<T> && !std::is_base_of_v<Base, U> && !detail::is_unexpected<U>)
  friend bool operator==(const Result& a, const U& value) {
    return a.has_value() && *a == value;
  }
  // clang-format on
  template <class E>
  friend bool operator==(const Result& a, const std::unexpected<E>& error) {
    return !a.has_value() && a.error() == error.error();
  }
};

// Success or the Error of an operation that gives no value.
using Status = Result<void>;

// Shorthand for returning a failure: `return fail(ErrorKind::io, "text");`
inline std::unexpected<Error> fail(ErrorKind kind, std::string text) {
  return std::unexpected<Error>(Error(kind, std::move(text)));
}
inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }

// The early return of a failure as it is, into whatever Result or Status the caller
// gives:
//   auto header = read_header(bytes);
//   if (!header) return forward_error(header);
// Moves the error out of `failed`, which holds an error (the caller has checked) and is
// dropped by the return. A function rather than a macro: the return stays written where
// control leaves, the code reads the same in every compiler, and a macro that also gave
// the value on success would need a statement-expression extension.
template <class T>
std::unexpected<Error> forward_error(std::expected<T, Error>& failed) {
  return std::unexpected<Error>(std::move(failed.error()));
}

}  // namespace graph

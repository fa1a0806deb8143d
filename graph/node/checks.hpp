#pragma once
// Public header of the graph library.
// The application's checks of results it cannot go on without. A failed check is a
// fatal stop at the source position of the check call (the column of its "(").

#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "graph/error/error.hpp"
#include "graph/fatal/fatal.hpp"

namespace graph::node {

// The messages of a failed check; a failed result's rendering follows the first.
inline constexpr std::string_view kFailedResultCheck = "a required operation failed";
inline constexpr std::string_view kMissingValueCheck = "a required value is missing";

// Requires `result` to hold a value: otherwise a fatal stop with kFailedResultCheck,
// ": " and the error's rendering.
template <class T>
void req(const Result<T>& result, std::source_location where = std::source_location::current()) {
  if (!result) fatal_stop(std::string(kFailedResultCheck) + ": " + result.error().render(), where);
}

// The value of `value`; a fatal stop with kMissingValueCheck when there is none.
template <class T>
T got(std::optional<T> value, std::source_location where = std::source_location::current()) {
  if (!value) fatal_stop(kMissingValueCheck, where);
  return std::move(*value);
}

}  // namespace graph::node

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
inline constexpr std::string_view failed_result_check = "a required operation failed";
inline constexpr std::string_view missing_value_check = "a required value is missing";

// Requires `result` to hold a value: otherwise a fatal stop with failed_result_check,
// ": " and the error's rendering.
template <class T>
void req(const Result<T>& result, std::source_location where = std::source_location::current()) {
  if (!result) fatal_stop(std::string(failed_result_check) + ": " + result.error().render(), where);
}

// The value of `value`; a fatal stop with missing_value_check when there is none.
template <class T>
T got(std::optional<T> value, std::source_location where = std::source_location::current()) {
  if (!value) fatal_stop(missing_value_check, where);
  return std::move(*value);
}

}  // namespace graph::node

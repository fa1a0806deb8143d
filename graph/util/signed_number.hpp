#pragma once
// Numbers written with an optional leading sign, as XML-RPC values and the integer
// fields of ROS replies carry them.

#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

namespace graph::util {

// The number that `text` is, exactly: an optional "+" or "-", then what
// std::from_chars reads for `Number` (decimal digits for an integer, the general
// format for a floating-point type), and nothing else. nullopt for an empty text, a
// sign alone, two signs, anything after the number or a value out of range. Pure.
template <class Number>
std::optional<Number> parse_signed(std::string_view text) {
  // from_chars takes "-" but not "+"; a "+" may not be followed by another sign.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  Number number{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

}  // namespace graph::util

/*
 * Takes the shortest round-trip digits from std::to_chars, strips the sign and the point, and lays
 * the bare digits out again in the notation that the decimal exponent calls for.
 */
#include "graph/echo/python_float.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace graph::echo {

namespace {

// Python switches to exponent notation when the decimal exponent is below this or at
// least the upper one.
constexpr int kFixedFrom = -4;
constexpr int kFixedBelow = 16;

}  // namespace

void append_python_float(std::string& out, double value) {
  if (std::isnan(value)) return out.append("nan"), void();
  if (std::isinf(value)) return out.append(value < 0 ? "-inf" : "inf"), void();
  // The shortest round-trip digits, as d.ddde±x.
  char buffer[64];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, written.ptr);
  const bool negative = text.front() == '-';
  if (negative) text.remove_prefix(1);
  const auto e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e))
    if (c != '.') digits += c;
  // atoi accepts the sign and the leading zero that to_chars writes: "-07" gives -7.
  const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  if (negative) out += '-';
  if (exponent < kFixedFrom || exponent >= kFixedBelow) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += exponent < 0 ? '-' : '+';
    const int magnitude = std::abs(exponent);
    if (magnitude < 10) out += '0';
    out += std::to_string(magnitude);
    return;
  }
  // 0.00015 arrives as digits "15" with exponent -4: three zeros follow "0.", then the digits.
  if (exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
    return;
  }
  // Digits "15" with exponent 2 give whole = 3, so one zero is padded: "150.0". With exponent 0
  // they are split after the first digit: "1.5".
  const auto whole = static_cast<std::size_t>(exponent) + 1;
  if (digits.size() <= whole) {
    out += digits;
    out.append(whole - digits.size(), '0');
    out += ".0";
    return;
  }
  out.append(digits, 0, whole);
  out += '.';
  out.append(digits, whole);
}

}  // namespace graph::echo

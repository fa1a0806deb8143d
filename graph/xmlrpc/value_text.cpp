/*
 * Turns a Value into text for people, through visitors over its variant. render writes the whole
 * value, with Renderer passing itself down into arrays and structs so that nested output lands in
 * one string; describe names the kind and shows the content of numbers, booleans and texts,
 * without descending. Both share append_quoted for texts and double_text for floating point
 * numbers.
 */
#include "graph/xmlrpc/value_text.hpp"

#include <charconv>
#include <cmath>

#include "graph/util/concat.hpp"

namespace graph::xmlrpc {
namespace {

// Only the backslash and the chosen quote are escaped: it's becomes 'it\'s' between single quotes
// and stays "it's" between double quotes. Other characters, line feeds included, go out raw.
void append_quoted(std::string& out, std::string_view text, char quote) {
  out += quote;
  for (char c : text) {
    if (c == '\\' || c == quote) out += '\\';
    out += c;
  }
  out += quote;
}

// Shortest text that reads back the same; "nan", "inf", "-inf" for the specials.
std::string double_text(double number) {
  if (std::isnan(number)) return "nan";
  if (std::isinf(number)) return number < 0 ? "-inf" : "inf";
  // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308, so
  // 32 are enough and `ec` needs no test. A whole number gets no decimal point: 1.0 gives "1".
  char digits[32];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, number);
  return std::string(digits, end);
}

struct Renderer {
  // Refers to the caller's string, which must outlive the visitor; the const operators write
  // through it.
  std::string& out;
  void operator()(std::int32_t i) const { out += util::concat(i); }
  void operator()(bool b) const { out += b ? "True" : "False"; }
  void operator()(const std::string& s) const { append_quoted(out, s, '\''); }
  void operator()(double d) const { out += double_text(d); }
  void operator()(const DateTime& t) const {
    out += "<DateTime ";
    append_quoted(out, t.text, '\'');
    out += '>';
  }
  void operator()(const Base64& bytes) const { out += util::concat("<Base64 ", bytes.size(), " bytes>"); }
  void operator()(const Array& array) const {
    out += '[';
    for (std::size_t i = 0; i < array.size(); ++i) {
      if (i) out += ", ";
      std::visit(*this, array[i].variant());
    }
    out += ']';
  }
  void operator()(const Struct& members) const {
    out += '{';
    bool first = true;
    for (const auto& [name, member] : members) {
      if (!first) out += ", ";
      first = false;
      append_quoted(out, name, '\'');
      out += ": ";
      std::visit(*this, member.variant());
    }
    out += '}';
  }
};

struct Describer {
  std::string operator()(std::int32_t i) const { return util::concat("integer `", i, "`"); }
  std::string operator()(bool b) const { return b ? "boolean `true`" : "boolean `false`"; }
  std::string operator()(const std::string& s) const {
    std::string out = "string ";
    append_quoted(out, s, '"');
    return out;
  }
  std::string operator()(double d) const { return util::concat("floating point `", double_text(d), "`"); }
  std::string operator()(const DateTime& t) const {
    std::string out = "date-time ";
    append_quoted(out, t.text, '"');
    return out;
  }
  std::string operator()(const Base64&) const { return "byte string"; }
  std::string operator()(const Array&) const { return "array"; }
  std::string operator()(const Struct&) const { return "struct"; }
};

}  // namespace

std::string render(const Value& value) {
  std::string out;
  std::visit(Renderer{out}, value.variant());
  return out;
}

std::string describe(const Value& value) { return std::visit(Describer{}, value.variant()); }

}  // namespace graph::xmlrpc

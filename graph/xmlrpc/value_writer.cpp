/*
 * Builds XML-RPC text by appending to one growing string. write_call and write_response lay the
 * fixed frame around append_value, which wraps each value in <value> and visits it with
 * ValueAppender; arrays and structs call append_value again for their contents. The check is a
 * separate walk: check_writable visits the same tree with WritableCheck and writes nothing. It has
 * to run before the writing functions, which escape text but return no status.
 */
#include "graph/xmlrpc/value_writer.hpp"

#include <charconv>
#include <cmath>

#include "graph/util/base64.hpp"
#include "graph/util/concat.hpp"
#include "graph/xmlrpc/xml_characters.hpp"

namespace graph::xmlrpc {
namespace {

// Looks at each input character once and not at its own output, so text that already looks escaped
// survives a round trip: "&lt;" is written as "&amp;lt;".
void append_escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '\r') out += "&#13;";
    else out += c;
  }
}

template <class T>
void append_number(std::string& out, T number) {
  // Used here for std::int32_t, whose longest text, "-2147483648", has 11 characters, so the
  // buffer is large enough and `ec` needs no test.
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, number);
  out.append(digits, end);
}

struct ValueAppender {
  std::string& out;
  void operator()(std::int32_t i) const {
    out += "<i4>";
    append_number(out, i);
    out += "</i4>";
  }
  void operator()(bool b) const { out += b ? "<boolean>1</boolean>" : "<boolean>0</boolean>"; }
  void operator()(const std::string& s) const {
    out += "<string>";
    append_escaped(out, s);
    out += "</string>";
  }
  void operator()(double d) const {
    out += "<double>";
    append_double_text(out, d);
    out += "</double>";
  }
  void operator()(const DateTime& t) const {
    out += "<dateTime.iso8601>";
    append_escaped(out, t.text);
    out += "</dateTime.iso8601>";
  }
  void operator()(const Base64& bytes) const {
    out += "<base64>";
    util::append_base64(out, bytes);
    out += "</base64>";
  }
  void operator()(const Array& array) const {
    out += "<array><data>";
    for (const auto& element : array) append_value(out, element);
    out += "</data></array>";
  }
  void operator()(const Struct& members) const {
    out += "<struct>";
    for (const auto& [name, member] : members) {
      out += "<member><name>";
      append_escaped(out, name);
      out += "</name>";
      append_value(out, member);
      out += "</member>";
    }
    out += "</struct>";
  }
};

// Walks depth first and stops at the first text that cannot be written, returning its error.
struct WritableCheck {
  Status operator()(const std::string& s) const { return check_writable_text(s); }
  Status operator()(const DateTime& t) const { return check_writable_text(t.text); }
  Status operator()(const Array& array) const {
    for (const auto& element : array)
      if (auto checked = check_writable(element); !checked) return checked;
    return {};
  }
  Status operator()(const Struct& members) const {
    for (const auto& [name, member] : members) {
      // The name is checked before the member's value, so when both are bad the name's error is
      // returned.
      if (auto checked = check_writable_text(name); !checked) return checked;
      if (auto checked = check_writable(member); !checked) return checked;
    }
    return {};
  }
  // Takes the kinds without an overload of their own: Int, Bool, Double and Base64, whose written
  // forms are plain ASCII.
  template <class Other>
  Status operator()(const Other&) const {
    return {};
  }
};

}  // namespace

Status check_writable_text(std::string_view text) {
  if (auto reason = xml_text_error(text)) return fail(ErrorKind::protocol, util::concat(kNotXmlText, *reason));
  return {};
}

Status check_writable(const Value& value) { return std::visit(WritableCheck{}, value.variant()); }

void append_double_text(std::string& out, double number) {
  if (std::isnan(number)) {
    out += "NaN";
    return;
  }
  if (std::isinf(number)) {
    out += number < 0 ? "-inf" : "inf";
    return;
  }
  // Fixed notation of the largest double has 309 digits, of the smallest subnormal
  // 2 + 323 + 1 characters; both fit.
  char digits[400];
  // Fixed notation keeps exponents out: 1e10 is written as 10000000000 and 1e-7 as 0.0000001.
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, number, std::chars_format::fixed);
  out.append(digits, end);
}

void append_value(std::string& out, const Value& value) {
  out += "<value>";
  std::visit(ValueAppender{out}, value.variant());
  out += "</value>";
}

std::string write_call(std::string_view method, const Array& params) {
  std::string out = "<?xml version=\"1.0\"?><methodCall><methodName>";
  append_escaped(out, method);
  out += "</methodName><params>";
  // With no params the loop adds nothing, and an empty <params></params> pair is still written.
  for (const auto& param : params) {
    out += "<param>";
    append_value(out, param);
    out += "</param>";
  }
  out += "</params></methodCall>\n";
  return out;
}

std::string write_response(const Value& value) {
  std::string out = "<?xml version=\"1.0\"?><methodResponse><params><param>";
  append_value(out, value);
  out += "</param></params></methodResponse>\n";
  return out;
}

}  // namespace graph::xmlrpc

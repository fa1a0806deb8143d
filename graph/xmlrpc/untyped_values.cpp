// The three textual rewrites that make untyped values explicit before parsing.
// Hand-written scanners: each is one left-to-right pass with non-overlapping
// matches, linear in the body's length.

#include <optional>

#include "graph/xmlrpc/value_reader.hpp"

namespace graph::xmlrpc {
namespace {

// Left without its closing ">" so that whitespace or "/>" may follow. A longer name such as
// "<values>" is found too, but each rewrite then meets the "s" instead of ">" or "/>" and
// declines.
constexpr std::string_view kValueOpen = "<value";
constexpr std::string_view kEmptyString = "<value><string></string></value>";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

class Cursor {
 public:
  Cursor(std::string_view text, std::size_t at) : text_(text), at_(at) {}
  void skip_space() {
    while (at_ < text_.size() && is_space(text_[at_])) ++at_;
  }
  bool take(std::string_view literal) {
    // Near the end of the text substr gives a shorter piece, which compares unequal, so a literal
    // cut off by the end is a plain mismatch. The position moves only on success.
    if (text_.substr(at_, literal.size()) != literal) return false;
    at_ += literal.size();
    return true;
  }
  // Skips a run free of "<" and ">" and gives it.
  std::string_view take_plain_run() {
    std::size_t start = at_;
    while (at_ < text_.size() && text_[at_] != '<' && text_[at_] != '>') ++at_;
    return text_.substr(start, at_ - start);
  }
  std::size_t at() const { return at_; }

 private:
  std::string_view text_;
  std::size_t at_;
};

// A rewrite tries to match at a "<value" and, on a match, appends its replacement
// and gives the position after the match.
using Rewrite = std::optional<std::size_t> (*)(std::string_view body, std::size_t at, std::string& out);

std::optional<std::size_t> empty_element(std::string_view body, std::size_t at, std::string& out) {
  Cursor c(body, at + kValueOpen.size());
  c.skip_space();
  if (!c.take("/>")) return std::nullopt;
  out += kEmptyString;
  return c.at();
}

std::optional<std::size_t> empty_string_element(std::string_view body, std::size_t at, std::string& out) {
  Cursor c(body, at + kValueOpen.size());
  c.skip_space();
  if (!c.take(">")) return std::nullopt;
  c.skip_space();
  if (!c.take("<string")) return std::nullopt;
  c.skip_space();
  if (!c.take("/>")) return std::nullopt;
  c.skip_space();
  if (!c.take("</value")) return std::nullopt;
  c.skip_space();
  if (!c.take(">")) return std::nullopt;
  out += kEmptyString;
  return c.at();
}

std::optional<std::size_t> plain_text(std::string_view body, std::size_t at, std::string& out) {
  Cursor c(body, at + kValueOpen.size());
  c.skip_space();
  if (!c.take(">")) return std::nullopt;
  // The run may be empty, so "<value></value>" matches here and becomes an empty string element.
  // For "<value><i4>1</i4></value>" the run stops at once before "<i4>", the next take fails and
  // the typed value stays as it is.
  std::string_view run = c.take_plain_run();
  if (!c.take("</value")) return std::nullopt;
  c.skip_space();
  if (!c.take(">")) return std::nullopt;
  out += "<value><string>";
  out += run;
  out += "</string></value>";
  return c.at();
}

std::string apply_rewrite(std::string_view body, Rewrite rewrite) {
  std::string out;
  out.reserve(body.size());
  std::size_t copied = 0;
  std::size_t at = body.find(kValueOpen);
  while (at != std::string_view::npos) {
    out.append(body.substr(copied, at - copied));
    if (auto end = rewrite(body, at, out)) {
      copied = *end;
    } else {
      // Without a match only the "<" is copied and the search resumes behind it, so the loop
      // advances on every turn and the rest of the tag goes out with a later append.
      out += body[at];
      copied = at + 1;
    }
    at = body.find(kValueOpen, copied);
  }
  out.append(body.substr(copied));
  return out;
}

}  // namespace

// What the first two rewrites produce passes through the third unchanged, because the text run
// ends at "<string>" and no "</value" follows there. No string is therefore wrapped twice.
std::string make_untyped_values_explicit(std::string_view body) {
  std::string once = apply_rewrite(body, empty_element);
  std::string twice = apply_rewrite(once, empty_string_element);
  return apply_rewrite(twice, plain_text);
}

}  // namespace graph::xmlrpc

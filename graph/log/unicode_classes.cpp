#include "graph/log/unicode_classes.hpp"

namespace graph::log {

namespace {

// Class members, written to go between "[" and "]".
constexpr std::string_view kWord = R"(\p{L}\p{M}\p{Nd}\p{Nl}\p{Pc})";
// The general categories that kWord leaves out, except the unassigned code points,
// which RE2 cannot name.
constexpr std::string_view kNotWordCategories = R"(\p{No}\p{Pd}\p{Ps}\p{Pe}\p{Pi}\p{Pf}\p{Po}\p{S}\p{Z}\p{C})";
constexpr std::string_view kSpace =
    R"(\x{9}-\x{D}\x{20}\x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000})";
// Every code point outside kSpace.
constexpr std::string_view kNotSpace =
    R"(\x{0}-\x{8}\x{E}-\x{1F}\x{21}-\x{84}\x{86}-\x{9F}\x{A1}-\x{167F}\x{1681}-\x{1FFF})"
    R"(\x{200B}-\x{2027}\x{202A}-\x{202E}\x{2030}-\x{205E}\x{2060}-\x{2FFF}\x{3001}-\x{10FFFF})";
constexpr std::string_view kDigit = R"(\p{Nd})";
constexpr std::string_view kNotDigit = R"(\P{Nd})";

std::string bracketed(std::string_view members, bool negated) {
  std::string out = negated ? "[^" : "[";
  out += members;
  out += ']';
  return out;
}

// The escape `e` (the letter after the backslash) outside any class; empty when it
// is not one of the six class escapes.
std::string outside_class(char e) {
  switch (e) {
    case 'w': return bracketed(kWord, false);
    case 'W': return bracketed(kWord, true);
    case 'd': return std::string(kDigit);
    case 'D': return std::string(kNotDigit);
    case 's': return bracketed(kSpace, false);
    case 'S': return bracketed(kSpace, true);
    default: return {};
  }
}

// Rewrites the class that begins with the "[" at `start` and appends it to `out`;
// returns the position after it. A class without its "]" is copied as it stands,
// for RE2 to refuse.
std::size_t rewrite_class(std::string_view pattern, std::size_t start, std::string& out) {
  std::size_t i = start + 1;
  bool negated = i < pattern.size() && pattern[i] == '^';
  if (negated) ++i;
  std::string members;
  bool not_word = false;  // \W in a class that is not negated
  for (bool first = true; i < pattern.size(); first = false) {
    char c = pattern[i];
    if (c == ']' && !first) {
      // A union with \W cannot be one RE2 class (its complement has no name), so
      // it becomes an alternation, which matches the same single characters.
      if (!not_word) out += bracketed(members, negated);
      else if (members.empty()) out += bracketed(kWord, true);
      else out += "(?:" + bracketed(members, false) + "|" + bracketed(kWord, true) + ")";
      return i + 1;
    }
    if (c == '[' && pattern.substr(i + 1).starts_with(':')) {  // [:alpha:] and the like
      auto end = pattern.find(":]", i + 2);
      if (end != std::string_view::npos) {
        members += pattern.substr(i, end + 2 - i);
        i = end + 2;
        continue;
      }
    }
    if (c == '\\' && i + 1 < pattern.size()) {
      char e = pattern[i + 1];
      switch (e) {
        case 'w': members += kWord; break;
        case 'W':
          if (negated) members += kNotWordCategories;
          else not_word = true;
          break;
        case 'd': members += kDigit; break;
        case 'D': members += kNotDigit; break;
        case 's': members += kSpace; break;
        case 'S': members += kNotSpace; break;
        default: members += pattern.substr(i, 2);
      }
      i += 2;
      continue;
    }
    members += c;
    ++i;
  }
  out += pattern.substr(start);
  return pattern.size();
}

}  // namespace

std::string with_unicode_classes(std::string_view pattern) {
  std::string out;
  out.reserve(pattern.size());
  std::size_t i = 0;
  while (i < pattern.size()) {
    char c = pattern[i];
    if (c == '[') {
      i = rewrite_class(pattern, i, out);
      continue;
    }
    if (c != '\\' || i + 1 == pattern.size()) {
      out += c;
      ++i;
      continue;
    }
    char e = pattern[i + 1];
    if (e == 'Q') {  // quoted text runs to \E or to the end, escapes and all
      auto end = pattern.find("\\E", i + 2);
      std::size_t stop = end == std::string_view::npos ? pattern.size() : end + 2;
      out += pattern.substr(i, stop - i);
      i = stop;
      continue;
    }
    auto replaced = outside_class(e);
    out += replaced.empty() ? std::string(pattern.substr(i, 2)) : replaced;
    i += 2;
  }
  return out;
}

}  // namespace graph::log

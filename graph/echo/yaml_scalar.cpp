/*
 * Lays strings out as YAML by decoding UTF-8 to code points and encoding them again through a
 * Writer that tracks the output column. A lone string goes straight to the double-quoted writer,
 * while a sequence item first has its style chosen from one scan of its characters. The writers
 * rely on that choice: the plain one handles no line breaks, and the single-quoted one can escape
 * nothing but the quote itself. Writer's column and flags carry over from item to item and decide
 * where line breaks and separating spaces go.
 */
#include "graph/echo/yaml_scalar.hpp"

#include <cstdint>
#include <cstdio>
#include <regex>

namespace graph::echo {

namespace {

// The emitter's line width and the indent of a scalar's continuation lines.
constexpr std::size_t kBestWidth = 80;
constexpr std::size_t kIndent = 2;

// Decodes without checking validity, so the input must be valid UTF-8; a sequence cut off at the
// end only stops early. The bytes C3 A9 give 3 from the lead, then (3 << 6) | 0x29 = 0xE9.
std::u32string code_points(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t point = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
      point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out += point;
    i += length;
  }
  return out;
}

// The inverse of code_points: 0xE9 becomes 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// A carriage return is not a break here, though it counts as blank below; choose_style sends text
// that holds one to double quotes.
bool is_break(char32_t c) { return c == U'\n' || c == 0x85 || c == 0x2028 || c == 0x2029; }
bool is_blank_or_end(char32_t c) { return c == 0 || c == U' ' || c == U'\t' || c == U'\r' || is_break(c); }

// What the emitter writes as it is; ASCII printables, and every other character that
// YAML counts as printable (written raw here, see the header).
bool is_printable(char32_t c) {
  return (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c < 0x10FFFF);
}

// The emitter's state as its writers keep it.
class Writer {
 public:
  explicit Writer(std::size_t indent) : indent_(indent) {}

  std::string& text() { return out_; }

  // Writes a token such as "-" or a quote, with a space before it only if one is needed and the
  // output does not already end in whitespace. indention_ can only stay true here, never become
  // true: that takes a line break.
  void indicator(std::u32string_view indicator, bool need_whitespace, bool whitespace = false, bool indention = false) {
    if (!whitespace_ && need_whitespace) write(U" ");
    write(indicator);
    whitespace_ = whitespace;
    indention_ = indention_ && indention;
  }

  void write_indent() {
    // Stays on the current line only if it holds nothing but indentation so far and has not passed
    // the target column. The first sequence item therefore starts without a line break, and later
    // ones get one because the scalar before them cleared indention_.
    if (!indention_ || column_ > indent_ || (column_ == indent_ && !whitespace_)) line_break();
    if (column_ < indent_) {
      whitespace_ = true;
      write(std::u32string(indent_ - column_, U' '));
    }
  }

  void line_break(char32_t c = U'\n') {
    append_utf8(out_, c);
    whitespace_ = true;
    indention_ = true;
    column_ = 0;
  }

  // Counts code points, not bytes, towards the column, and leaves both flags alone; callers that
  // write content must clear them.
  void write(std::u32string_view data) {
    column_ += data.size();
    for (char32_t c : data) append_utf8(out_, c);
  }

  void double_quoted(const std::u32string& text);
  void single_quoted(const std::u32string& text);
  void plain(const std::u32string& text);

  // The column that write_indent pads to; block_sequence changes it between the dash and its
  // scalar.
  std::size_t indent_;
  std::size_t column_ = 0;
  // True when the output ends in whitespace or is at a line start, so the next token needs no
  // space before it.
  bool whitespace_ = true;
  // True while the current line holds only indentation, or indicators written with `indention`
  // set.
  bool indention_ = true;

 private:
  std::string out_;
};

std::u32string escape(char32_t c) {
  switch (c) {
    case 0: return U"\\0";
    case 0x07: return U"\\a";
    case 0x08: return U"\\b";
    case 0x09: return U"\\t";
    case 0x0A: return U"\\n";
    case 0x0B: return U"\\v";
    case 0x0C: return U"\\f";
    case 0x0D: return U"\\r";
    case 0x1B: return U"\\e";
    case U'"': return U"\\\"";
    case U'\\': return U"\\\\";
    case 0x85: return U"\\N";
    case 0xA0: return U"\\_";
    case 0x2028: return U"\\L";
    case 0x2029: return U"\\P";
    default: break;
  }
  char buffer[16];
  if (c <= 0xFF) std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned>(c));
  else if (c <= 0xFFFF) std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(c));
  else std::snprintf(buffer, sizeof buffer, "\\U%08X", static_cast<unsigned>(c));
  return code_points(buffer);
}

// Passes over ordinary characters and writes them as one run, [start, end), once an escape, a fold
// or the end of the text closes it. The loop runs one step past the last character to write the
// final run.
void Writer::double_quoted(const std::u32string& text) {
  indicator(U"\"", true);
  std::size_t start = 0;
  for (std::size_t end = 0; end <= text.size(); ++end) {
    const bool at_end = end == text.size();
    const char32_t ch = at_end ? 0 : text[end];
    // 0xFEFF has to be named because is_printable accepts it.
    if (at_end || ch == U'"' || ch == U'\\' || ch == 0x85 || ch == 0x2028 || ch == 0x2029 || ch == 0xFEFF ||
        !is_printable(ch)) {
      if (start < end) {
        write(std::u32string_view(text).substr(start, end - start));
        start = end;
      }
      if (!at_end) {
        write(escape(ch));
        start = end + 1;
      }
    }
    // As the emitter computes it: just after an escape, start is one past end.
    const auto pending = static_cast<long>(end) - static_cast<long>(start);
    // Folds at a space or just after an escape, but not at the first or last character. In a lone
    // scalar without escapes the opening quote makes the column 1, so a space at index 79 gives 80
    // and stays, while one at index 80 gives 81 and folds.
    if (end > 0 && end + 1 < text.size() && (ch == U' ' || start >= end) &&
        static_cast<long>(column_) + pending > static_cast<long>(kBestWidth)) {
      std::u32string data(std::u32string_view(text).substr(start, end > start ? end - start : 0));
      data += U'\\';
      if (start < end) start = end;
      write(data);
      write_indent();
      // write_indent left both flags true, but scalar text follows on this line.
      whitespace_ = false;
      indention_ = false;
      // A reader drops blanks at the start of a continuation line; the backslash keeps this space
      // as content.
      if (text[start] == U' ') write(U"\\");
    }
  }
  indicator(U"\"", false);
}

// Splits the text into runs of spaces, of breaks and of other characters, and writes each run when
// the next one begins; `spaces` and `breaks` tell which kind is open.
void Writer::single_quoted(const std::u32string& text) {
  indicator(U"'", true);
  bool spaces = false;
  bool breaks = false;
  std::size_t start = 0;
  for (std::size_t end = 0; end <= text.size(); ++end) {
    const bool at_end = end == text.size();
    const char32_t ch = at_end ? 0 : text[end];
    if (spaces) {
      if (at_end || ch != U' ') {
        // The line break replaces a single space, and a reader folds it back into one. Longer
        // runs, and spaces at either end, are written out because folding would lose them.
        if (start + 1 == end && column_ > kBestWidth && start != 0 && !at_end) write_indent();
        else write(std::u32string_view(text).substr(start, end - start));
        start = end;
      }
    } else if (breaks) {
      if (at_end || !is_break(ch)) {
        // A reader folds a lone line feed into a space, so the first one is doubled: "a\nb" is
        // written with an empty line between a and b.
        if (text[start] == U'\n') line_break();
        for (std::size_t k = start; k < end; ++k) line_break(text[k]);
        write_indent();
        start = end;
      }
    } else if (at_end || ch == U' ' || is_break(ch) || ch == U'\'') {
      if (start < end) {
        write(std::u32string_view(text).substr(start, end - start));
        start = end;
      }
    }
    // A quote is escaped by doubling it. The run before it is already written, so start moves past
    // it.
    if (ch == U'\'') {
      write(U"''");
      start = end + 1;
    }
    if (!at_end) {
      spaces = ch == U' ';
      breaks = is_break(ch);
    }
  }
  indicator(U"'", false);
}

// Needs text that choose_style found plain: without spaces at the ends, which a reader would
// strip.
void Writer::plain(const std::u32string& text) {
  if (text.empty()) return;
  if (!whitespace_) write(U" ");
  whitespace_ = false;
  indention_ = false;
  bool spaces = false;
  std::size_t start = 0;
  // A plain scalar has no line breaks (multi-line text is never plain).
  for (std::size_t end = 0; end <= text.size(); ++end) {
    const bool at_end = end == text.size();
    const char32_t ch = at_end ? 0 : text[end];
    if (spaces) {
      if (ch != U' ') {
        // The column is tested after the word is written, so a line runs past 80 before the next
        // single space becomes its break.
        if (start + 1 == end && column_ > kBestWidth) {
          write_indent();
          whitespace_ = false;
          indention_ = false;
        } else {
          write(std::u32string_view(text).substr(start, end - start));
        }
        start = end;
      }
    } else if (at_end || ch == U' ') {
      write(std::u32string_view(text).substr(start, end - start));
      start = end;
    }
    if (!at_end) spaces = ch == U' ';
  }
}

// Whether a plain scalar of this text would read back as something other than a
// string (YAML 1.1's booleans, numbers, null, timestamps, merge and value keys).
bool resolves_to_non_string(const std::string& text) {
  // Built once, on the first call. The whole text must match, so "no" is quoted and "nothing" is
  // not; an exponent needs a sign, so "1.5e+3" matches and "1.5e3" stays plain.
  static const std::regex kImplicit(
      "yes|Yes|YES|no|No|NO|true|True|TRUE|false|False|FALSE|on|On|ON|off|Off|OFF"
      "|[-+]?(?:[0-9][0-9_]*)\\.[0-9_]*(?:[eE][-+][0-9]+)?|\\.[0-9][0-9_]*(?:[eE][-+][0-9]+)?"
      "|[-+]?[0-9][0-9_]*(?::[0-5]?[0-9])+\\.[0-9_]*|[-+]?\\.(?:inf|Inf|INF)|\\.(?:nan|NaN|NAN)"
      "|[-+]?0b[0-1_]+|[-+]?0[0-7_]+|[-+]?(?:0|[1-9][0-9_]*)|[-+]?0x[0-9a-fA-F_]+|[-+]?[1-9][0-9_]*(?::[0-5]?[0-9])+"
      "|<<|~|null|Null|NULL|="
      "|[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]"
      "|[0-9][0-9][0-9][0-9]-[0-9][0-9]?-[0-9][0-9]?(?:[Tt]|[ \\t]+)[0-9][0-9]?:[0-9][0-9]:[0-9][0-9](?:\\.[0-9]*)?"
      "(?:[ \\t]*(?:Z|[-+][0-9][0-9]?(?::[0-9][0-9])?))?"
      "|!|&|\\*");
  if (text.empty()) return true;
  // Python's `$` also matches before one final line feed.
  std::string_view body(text);
  if (body.back() == '\n') body.remove_suffix(1);
  return std::regex_match(body.begin(), body.end(), kImplicit) || std::regex_match(text, kImplicit);
}

enum class Style { plain, single, double_quoted };

// The style the emitter picks for a block sequence item (PyYAML's analysis).
Style choose_style(const std::u32string& s, const std::string& utf8) {
  // A plain empty scalar would write nothing and read back as null.
  if (s.empty()) return Style::single;
  bool block_indicators = false;
  bool line_breaks = false;
  bool special = false;
  bool leading_space = false, leading_break = false, trailing_space = false, trailing_break = false;
  bool break_space = false, space_break = false;
  if (utf8.starts_with("---") || utf8.starts_with("...")) block_indicators = true;
  bool preceded_by_whitespace = true;
  bool followed_by_whitespace = s.size() == 1 || is_blank_or_end(s[1]);
  bool previous_space = false, previous_break = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char32_t ch = s[i];
    if (i == 0) {
      if (std::u32string_view(U"#,[]{}&*!|>'\"%@`").find(ch) != std::u32string_view::npos) block_indicators = true;
      if ((ch == U'?' || ch == U':') && followed_by_whitespace) block_indicators = true;
      if (ch == U'-' && followed_by_whitespace) block_indicators = true;
    } else {
      // "a: b" and "a:" would read as a mapping key and "a #b" as a comment, while "a:b" and "a#b"
      // stay plain.
      if (ch == U':' && followed_by_whitespace) block_indicators = true;
      if (ch == U'#' && preceded_by_whitespace) block_indicators = true;
    }
    if (is_break(ch)) line_breaks = true;
    // Control characters, tabs and carriage returns among them, need escapes, which only double
    // quotes offer.
    if (!(ch == U'\n' || (ch >= 0x20 && ch <= 0x7E))) {
      const bool unicode = (ch == 0x85 || (ch >= 0xA0 && ch <= 0xD7FF) || (ch >= 0xE000 && ch <= 0xFFFD) ||
                            (ch >= 0x10000 && ch < 0x10FFFF)) &&
                           ch != 0xFEFF;
      if (!unicode) special = true;
    }
    if (ch == U' ') {
      if (i == 0) leading_space = true;
      if (i + 1 == s.size()) trailing_space = true;
      if (previous_break) break_space = true;
      previous_space = true;
      previous_break = false;
    } else if (is_break(ch)) {
      if (i == 0) leading_break = true;
      if (i + 1 == s.size()) trailing_break = true;
      if (previous_space) space_break = true;
      previous_space = false;
      previous_break = true;
    } else {
      previous_space = false;
      previous_break = false;
    }
    preceded_by_whitespace = is_blank_or_end(ch);
    // Prepares the flag for the next character, i + 1, whose follower is i + 2; the end of the
    // text counts as whitespace.
    followed_by_whitespace = i + 2 >= s.size() || is_blank_or_end(s[i + 2]);
  }
  bool block_plain = true;
  bool single = true;
  if (leading_space || leading_break || trailing_space || trailing_break) block_plain = false;
  // Blanks next to a line break are lost when a reader folds the lines, so even single quotes
  // cannot carry them.
  if (break_space) block_plain = single = false;
  if (space_break || special) block_plain = single = false;
  if (line_breaks || block_indicators) block_plain = false;
  if (block_plain && !resolves_to_non_string(utf8)) return Style::plain;
  return single ? Style::single : Style::double_quoted;
}

// Empty text gives one empty line, and text that ends in a line feed gives an empty last line.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const auto end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return lines;
    start = end + 1;
  }
}

}  // namespace

std::string double_quoted_scalar(std::string_view text) {
  Writer writer(kIndent);
  writer.double_quoted(code_points(text));
  return std::move(writer.text());
}

std::vector<std::string> block_sequence(const std::vector<std::string>& items) {
  // The sequence at indent 0, each item's scalar at indent 2.
  Writer writer(0);
  for (const std::string& item : items) {
    // The dash goes at column 0; the indent then rises to 2 so that the scalar's continuation
    // lines sit beneath its text.
    writer.indent_ = 0;
    writer.write_indent();
    writer.indicator(U"-", true, false, true);
    writer.indent_ = kIndent;
    const std::u32string points = code_points(item);
    switch (choose_style(points, item)) {
      case Style::plain: writer.plain(points); break;
      case Style::single: writer.single_quoted(points); break;
      case Style::double_quoted: writer.double_quoted(points); break;
    }
  }
  return split_lines(writer.text());
}

}  // namespace graph::echo

/*
 * Builds a diagnostics line by appending its pieces in reading order to a string the caller owns,
 * and decides whether such lines carry ANSI styles. The formatter writes the bracketed header and
 * then the text with its inner line feeds indented; the notice of dropped lines goes through the
 * same path. No state is kept between calls, and whatever the string already holds stays in front
 * of the new line.
 */
#include "graph/log/diagnostic_line.hpp"

#include <charconv>

#include "graph/log/ansi.hpp"
#include "graph/log/components.hpp"
#include "graph/util/concat.hpp"

namespace graph::log {

namespace {

constexpr std::string_view kBold = "\x1b[1m";
constexpr std::string_view kSubtle = "\x1b[38;5;8m";
constexpr std::string_view kContinuationIndent = "    ";

// The word is padded to five characters so that what follows it starts in the same column at every
// level.
struct LevelStyle {
  std::string_view padded_word;
  std::string_view colour;
};

LevelStyle style_of(Level level) {
  switch (level) {
    case Level::error: return {"ERROR", "\x1b[31m"};
    case Level::warn: return {"WARN ", "\x1b[33m"};
    case Level::info: return {"INFO ", "\x1b[32m"};
    case Level::debug: return {"DEBUG", "\x1b[34m"};
    case Level::trace: return {"TRACE", "\x1b[36m"};
    case Level::off: break;
  }
  return {"OFF  ", ""};
}

// A coloured piece both opens and closes with a reset, so that no style carries over from earlier
// output or into the next piece.
void append_styled(std::string& out, std::string_view piece, std::string_view colour, bool emphasis, bool coloured) {
  if (!coloured) {
    out.append(piece);
    return;
  }
  out.append(kAnsiReset);
  if (emphasis) out.append(kBold);
  out.append(colour).append(piece).append(kAnsiReset);
}

// Appends `value` in decimal with leading zeros up to `width` digits.
void append_padded(std::string& out, long long value, int width) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  // For 7 at width 2, one digit is there and one zero goes before it: "07". A value longer than
  // the width is written whole.
  for (auto n = end - digits; n < width; ++n) out.push_back('0');
  out.append(digits, end);
}

void append_time(std::string& out, std::chrono::sys_seconds time) {
  using namespace std::chrono;
  // Flooring to the day leaves a remainder of 0 to 86399 seconds, even before 1970; 32587, for
  // example, splits into 09:03:07.
  auto day = floor<days>(time);
  year_month_day date(day);
  hh_mm_ss clock(time - day);
  append_padded(out, static_cast<int>(date.year()), 4);
  out.push_back('-');
  append_padded(out, static_cast<unsigned>(date.month()), 2);
  out.push_back('-');
  append_padded(out, static_cast<unsigned>(date.day()), 2);
  out.push_back('T');
  append_padded(out, clock.hours().count(), 2);
  out.push_back(':');
  append_padded(out, clock.minutes().count(), 2);
  out.push_back(':');
  append_padded(out, clock.seconds().count(), 2);
  out.push_back('Z');
}

}  // namespace

DiagnosticStyle parse_diagnostic_style(const std::optional<std::string>& setting) noexcept {
  if (setting == "never") return DiagnosticStyle::never;
  if (setting == "always") return DiagnosticStyle::always;
  return DiagnosticStyle::automatic;
}

bool diagnostics_coloured(DiagnosticStyle style, bool stderr_is_terminal, const std::optional<std::string>& term,
                          bool no_color_set) noexcept {
  switch (style) {
    case DiagnosticStyle::never: return false;
    // Decided before the terminal, TERM and NO_COLOR are looked at, so none of them can overrule
    // it.
    case DiagnosticStyle::always: return true;
    case DiagnosticStyle::automatic: break;
  }
  return stderr_is_terminal && term != "dumb" && !no_color_set;
}

void format_diagnostic_line(std::string& out, std::chrono::sys_seconds time, Level level, std::string_view component,
                            std::string_view text, bool colour) {
  append_styled(out, "[", kSubtle, false, colour);
  append_time(out, time);
  out.push_back(' ');
  auto style = style_of(level);
  append_styled(out, style.padded_word, style.colour, level == Level::error, colour);
  if (!component.empty()) out.append(" ").append(component);
  append_styled(out, "]", kSubtle, false, colour);
  out.push_back(' ');
  // Each round cuts the copied part off the front of the text, so the search resumes behind the
  // last feed. "a\nb" becomes "a\n    b", and a text that ends in a feed leaves a last line of
  // four blanks.
  for (auto feed = text.find('\n'); feed != std::string_view::npos; feed = text.find('\n')) {
    out.append(text.substr(0, feed + 1)).append(kContinuationIndent);
    text.remove_prefix(feed + 1);
  }
  out.append(text);
  out.push_back('\n');
}

void format_dropped_lines(std::string& out, std::chrono::sys_seconds time, std::uint64_t count, bool colour) {
  format_diagnostic_line(out, time, Level::warn, components::kDiagnostics, util::concat(count, kDiagnosticLinesDropped),
                         colour);
}

}  // namespace graph::log

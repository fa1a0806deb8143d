/*
 * Checks the exact bytes of a diagnostic line and the decision whether to colour it. The layout
 * tests pass in a fixed time, so whole lines can be compared. Lines are appended to the caller's
 * buffer, and the notice of dropped lines shares their layout. The style tests cover the other
 * half: a setting is parsed into a DiagnosticStyle, which is then weighed against the terminal,
 * its type and a no-colour flag.
 */
#include "graph/log/diagnostic_line.hpp"

#include <gtest/gtest.h>

namespace graph::log {
namespace {

using namespace std::chrono;
// Month, day, hour, minute and second are all single digits, so a missing leading zero would show
// in the expected lines.
const sys_seconds kExampleTime = sys_days{2024y / 1 / 5} + 9h + 3min + 7s;

// The console tests define a LineCase and a ColourCase in graph::log too; the unnamed namespace
// keeps the types apart if both files are linked into one program.
struct LineCase {
  Level level;
  std::string component;
  std::string text;
  bool colour;
  std::string line;
};

// Level words are padded to five characters, and with colour the padding stays inside the coloured
// span. An empty component also drops the space before it, giving "ERROR]". Each newline in the
// text is followed by four spaces, so "end\n" leaves a last line of only those spaces.
TEST(DiagnosticLine, LaysOutTimeLevelComponentAndText) {
  const LineCase cases[] = {
      {Level::info, "graph::node::xmlrpc", "Server is shutting down because: bye", false,
       "[2024-01-05T09:03:07Z INFO  graph::node::xmlrpc] Server is shutting down because: bye\n"},
      {Level::error, "c", "t", false, "[2024-01-05T09:03:07Z ERROR c] t\n"},
      {Level::warn, "c", "t", false, "[2024-01-05T09:03:07Z WARN  c] t\n"},
      {Level::debug, "c", "t", false, "[2024-01-05T09:03:07Z DEBUG c] t\n"},
      {Level::trace, "c", "t", false, "[2024-01-05T09:03:07Z TRACE c] t\n"},
      {Level::error, "", "t", false, "[2024-01-05T09:03:07Z ERROR] t\n"},
      {Level::error, "c", "", false, "[2024-01-05T09:03:07Z ERROR c] \n"},
      {Level::error, "c", "Failed\nCaused by:x\nCaused by:y", false,
       "[2024-01-05T09:03:07Z ERROR c] Failed\n    Caused by:x\n    Caused by:y\n"},
      {Level::error, "c", "end\n", false, "[2024-01-05T09:03:07Z ERROR c] end\n    \n"},
      {Level::error, "c", "t", true,
       "\x1b[0m\x1b[38;5;8m[\x1b[0m2024-01-05T09:03:07Z \x1b[0m\x1b[1m\x1b[31mERROR\x1b[0m c"
       "\x1b[0m\x1b[38;5;8m]\x1b[0m t\n"},
      {Level::warn, "c", "a\nb", true,
       "\x1b[0m\x1b[38;5;8m[\x1b[0m2024-01-05T09:03:07Z \x1b[0m\x1b[33mWARN \x1b[0m c"
       "\x1b[0m\x1b[38;5;8m]\x1b[0m a\n    b\n"},
      {Level::info, "", "t", true,
       "\x1b[0m\x1b[38;5;8m[\x1b[0m2024-01-05T09:03:07Z \x1b[0m\x1b[32mINFO \x1b[0m"
       "\x1b[0m\x1b[38;5;8m]\x1b[0m t\n"},
      {Level::debug, "c", "t", true,
       "\x1b[0m\x1b[38;5;8m[\x1b[0m2024-01-05T09:03:07Z \x1b[0m\x1b[34mDEBUG\x1b[0m c"
       "\x1b[0m\x1b[38;5;8m]\x1b[0m t\n"},
      {Level::trace, "c", "t", true,
       "\x1b[0m\x1b[38;5;8m[\x1b[0m2024-01-05T09:03:07Z \x1b[0m\x1b[36mTRACE\x1b[0m c"
       "\x1b[0m\x1b[38;5;8m]\x1b[0m t\n"},
  };
  for (const auto& c : cases) {
    std::string out;
    format_diagnostic_line(out, kExampleTime, c.level, c.component, c.text, c.colour);
    EXPECT_EQ(out, c.line) << testing::PrintToString(c.text);
  }
}

TEST(DiagnosticLine, WritesTheTimeInUtcWithFixedWidthFields) {
  // The default sys_seconds is the Unix epoch. The other rows try the last second of a year, a
  // leap day, and year 987, which must be padded to "0987" to keep the stamp's width.
  const std::pair<sys_seconds, std::string> cases[] = {
      {sys_seconds{}, "1970-01-01T00:00:00Z"},
      {sys_days{2026y / 12 / 31} + 23h + 59min + 59s, "2026-12-31T23:59:59Z"},
      {sys_days{2024y / 2 / 29} + 12h, "2024-02-29T12:00:00Z"},
      {sys_days{987y / 6 / 1}, "0987-06-01T00:00:00Z"},
  };
  for (const auto& [time, stamp] : cases) {
    std::string out;
    format_diagnostic_line(out, time, Level::error, "c", "t", false);
    EXPECT_EQ(out, "[" + stamp + " ERROR c] t\n");
  }
}

TEST(DiagnosticLine, AppendsToWhatTheBufferHolds) {
  std::string out = "kept";
  format_diagnostic_line(out, kExampleTime, Level::error, "", "t", false);
  EXPECT_EQ(out, "kept[2024-01-05T09:03:07Z ERROR] t\n");
}

// The largest count is 2^64 - 1, which would come out wrong if it passed through a signed or
// narrower type. The wording stays plural for a count of 1.
TEST(DiagnosticLine, DroppedLinesAreCountedAtWarnLevelByTheLogger) {
  const std::tuple<std::uint64_t, bool, std::string> cases[] = {
      {1, false, "[2024-01-05T09:03:07Z WARN  graph::log::diagnostics] 1 diagnostic lines dropped\n"},
      {18446744073709551615u, false,
       "[2024-01-05T09:03:07Z WARN  graph::log::diagnostics] 18446744073709551615 diagnostic lines dropped\n"},
      {3, true,
       "\x1b[0m\x1b[38;5;8m[\x1b[0m2024-01-05T09:03:07Z \x1b[0m\x1b[33mWARN \x1b[0m graph::log::diagnostics"
       "\x1b[0m\x1b[38;5;8m]\x1b[0m 3 diagnostic lines dropped\n"},
  };
  for (const auto& [count, colour, line] : cases) {
    std::string out;
    format_dropped_lines(out, kExampleTime, count, colour);
    EXPECT_EQ(out, line);
  }
}

// Matching is case-sensitive, and a value that is not recognised falls back to automatic just as
// an unset one does, without an error.
TEST(DiagnosticStyle, OnlyExactNeverAndAlwaysAreRecognised) {
  EXPECT_EQ(parse_diagnostic_style("never"), DiagnosticStyle::never);
  EXPECT_EQ(parse_diagnostic_style("always"), DiagnosticStyle::always);
  EXPECT_EQ(parse_diagnostic_style("ALWAYS"), DiagnosticStyle::automatic);
  EXPECT_EQ(parse_diagnostic_style("Never"), DiagnosticStyle::automatic);
  EXPECT_EQ(parse_diagnostic_style("auto"), DiagnosticStyle::automatic);
  EXPECT_EQ(parse_diagnostic_style(""), DiagnosticStyle::automatic);
  EXPECT_EQ(parse_diagnostic_style(std::nullopt), DiagnosticStyle::automatic);
}

struct ColourCase {
  DiagnosticStyle style;
  bool terminal;
  // nullopt stands for an unset terminal type. Neither that nor an empty string counts as "dumb",
  // so automatic still colours on a terminal.
  std::optional<std::string> term;
  bool no_color;
  bool coloured;
};

// The two explicit styles override everything else: always colours with no terminal, type "dumb"
// and no_color set, while never stays plain on a good terminal. Only automatic looks at the other
// inputs, and only the exact spelling "dumb" rules colour out, so "Dumb" is coloured.
TEST(DiagnosticStyle, AutomaticColourNeedsATerminalThatIsNotDumbAndNoNoColor) {
  using enum DiagnosticStyle;
  const ColourCase cases[] = {
      {never, true, "xterm", false, false},      {always, false, "dumb", true, true},
      {automatic, true, "xterm", false, true},   {automatic, true, std::nullopt, false, true},
      {automatic, true, "dumb", false, false},   {automatic, true, "Dumb", false, true},
      {automatic, true, "", false, true},        {automatic, true, "xterm", true, false},
      {automatic, false, "xterm", false, false},
  };
  for (const auto& c : cases) {
    // A scoped enum has no stream output of its own, so the style is shown as its number.
    EXPECT_EQ(diagnostics_coloured(c.style, c.terminal, c.term, c.no_color), c.coloured)
        << static_cast<int>(c.style) << " " << c.terminal << " " << c.term.value_or("<unset>") << " " << c.no_color;
  }
}

}  // namespace
}  // namespace graph::log

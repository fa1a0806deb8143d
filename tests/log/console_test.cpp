/*
 * Checks console output in three steps: a numeric level code is looked up as word, stream and
 * colour; that level is laid out with text, file and line as one record; and the environment and
 * the terminal decide whether colour is used. The layout tests take their level from
 * console_level, so a broken lookup fails them too.
 */
#include "graph/log/console.hpp"

#include <gtest/gtest.h>

#include <map>

namespace graph::log {
namespace {

TEST(ConsoleLevel, FiveCodesHaveAWordAStreamAndAColour) {
  struct Row {
    std::uint8_t code;
    std::string_view word;
    os::Stream stream;
    int colour;
  };
  const Row rows[] = {{1, "DEBUG", os::Stream::out, 37},
                      {2, "INFO", os::Stream::out, 37},
                      {4, "WARN", os::Stream::err, 33},
                      {8, "ERROR", os::Stream::err, 31},
                      {16, "FATAL", os::Stream::err, 31}};
  for (const auto& r : rows) {
    auto level = console_level(r.code);
    // The cast prints the code as a number, where a std::uint8_t would be streamed as a character.
    // The checks below dereference level, so a failed lookup has to stop the test here.
    ASSERT_TRUE(level) << int(r.code);
    EXPECT_EQ(level->word, r.word);
    EXPECT_EQ(level->stream, r.stream);
    EXPECT_EQ(level->colour, r.colour);
  }
  // 3 and 5 are sums of valid codes (1+2 and 1+4), so the lookup must match a code exactly and not
  // test its bits.
  for (int code : {0, 3, 5, 32, 255}) EXPECT_FALSE(console_level(static_cast<std::uint8_t>(code))) << code;
}

struct LineCase {
  std::uint8_t code;
  std::string text;
  std::string file;
  std::uint32_t line;
  bool colour;
  std::string expected;
};

// The file name is scanned for resets just like the text. An ERROR text of two resets gives reset,
// colour 31, reset, colour 31, then the closing reset before the newline. The cut-off sequence
// "\x1b[0" is no reset and passes through as it is.
TEST(ConsoleLine, PlainAndColouredLayouts) {
  const LineCase cases[] = {
      {2, "Received: hello", "src/main2.cpp", 29, false, "[INFO @ src/main2.cpp:29]: Received: hello\n"},
      {2, "Received: hello", "src/main2.cpp", 29, true, "\x1b[37m[INFO @ src/main2.cpp:29]: Received: hello\x1b[0m\n"},
      {2, "", "f", 0, false, "[INFO @ f:0]: \n"},
      {1, "d", "f", 4294967295u, false, "[DEBUG @ f:4294967295]: d\n"},
      {4, "w", "f", 7, true, "\x1b[33m[WARN @ f:7]: w\x1b[0m\n"},
      {8, "e", "f", 7, true, "\x1b[31m[ERROR @ f:7]: e\x1b[0m\n"},
      {16, "x", "f", 7, true, "\x1b[31m[FATAL @ f:7]: x\x1b[0m\n"},
      {2, "a\nb", "f", 1, false, "[INFO @ f:1]: a\nb\n"},
      {2, "a\nb", "f", 1, true, "\x1b[37m[INFO @ f:1]: a\nb\x1b[0m\n"},
      // A reset inside the line re-arms the colour; without colour the text is unchanged.
      {2, "a\x1b[0mb", "f", 1, true, "\x1b[37m[INFO @ f:1]: a\x1b[0m\x1b[37mb\x1b[0m\n"},
      {2, "a\x1b[0mb", "f", 1, false, "[INFO @ f:1]: a\x1b[0mb\n"},
      {8, "\x1b[0m\x1b[0m", "f", 1, true, "\x1b[31m[ERROR @ f:1]: \x1b[0m\x1b[31m\x1b[0m\x1b[31m\x1b[0m\n"},
      {2, "x\x1b[0m", "f\x1b[0m", 1, true, "\x1b[37m[INFO @ f\x1b[0m\x1b[37m:1]: x\x1b[0m\x1b[37m\x1b[0m\n"},
      {2, "\x1b[0", "f", 1, true, "\x1b[37m[INFO @ f:1]: \x1b[0\x1b[0m\n"},
      {2, "\x1b[31mred\x1b[0m!", "f", 1, true, "\x1b[37m[INFO @ f:1]: \x1b[31mred\x1b[0m\x1b[37m!\x1b[0m\n"},
  };
  for (const auto& c : cases) {
    auto level = console_level(c.code);
    ASSERT_TRUE(level);
    std::string out;
    format_console_line(out, *level, c.text, c.file, c.line, c.colour);
    EXPECT_EQ(out, c.expected) << testing::PrintToString(c.text) << " colour " << c.colour;
  }
}

TEST(ConsoleLine, ReArmsEveryResetOfALongText) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += "ab\x1b[0m";
  std::string expected = "\x1b[33m[WARN @ f:1]: ";
  for (int i = 0; i < 1000; ++i) expected += "ab\x1b[0m\x1b[33m";
  expected += "\x1b[0m\n";
  // Starts non-empty to show that the record is appended and the buffer's earlier content kept.
  std::string out = "before";
  format_console_line(out, *console_level(4), text, "f", 1, true);
  EXPECT_EQ(out, "before" + expected);
}

struct ColourCase {
  // std::less<> lets the lookup below search by std::string_view without building a std::string
  // key.
  std::map<std::string, std::string, std::less<>> env;
  bool stdout_terminal;
  bool colour;
};

// CLICOLOR_FORCE set to anything but "0", even empty, gives colour without a terminal and beats
// NO_COLOR. Otherwise NO_COLOR switches colour off by merely being set, so lookup must tell unset
// (nullopt) from empty. After that CLICOLOR "0" switches it off, and the terminal decides the
// rest.
TEST(ConsoleColour, ForceThenNoColorThenCliColorAndTerminal) {
  const ColourCase cases[] = {
      {{}, true, true},
      {{}, false, false},
      {{{"CLICOLOR", "1"}}, true, true},
      {{{"CLICOLOR", ""}}, true, true},
      {{{"CLICOLOR", "0"}}, true, false},
      {{{"CLICOLOR", "1"}}, false, false},
      {{{"NO_COLOR", ""}}, true, false},
      {{{"NO_COLOR", "0"}}, true, false},
      {{{"NO_COLOR", ""}, {"CLICOLOR_FORCE", "1"}}, false, true},
      {{{"NO_COLOR", "1"}, {"CLICOLOR_FORCE", "0"}}, true, false},
      {{{"CLICOLOR_FORCE", "0"}}, true, true},
      {{{"CLICOLOR_FORCE", "0"}}, false, false},
      {{{"CLICOLOR_FORCE", ""}}, false, true},
      {{{"CLICOLOR_FORCE", "yes"}, {"CLICOLOR", "0"}}, false, true},
  };
  for (const auto& c : cases) {
    auto lookup = [&](std::string_view name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    std::string shown;
    for (const auto& [k, v] : c.env) shown += k + "=" + v + " ";
    EXPECT_EQ(decide_console_colour(lookup, c.stdout_terminal), c.colour) << shown << "terminal " << c.stdout_terminal;
  }
}

}  // namespace
}  // namespace graph::log

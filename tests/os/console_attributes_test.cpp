#include "graph/os/console_attributes.hpp"

#include <gtest/gtest.h>

#include <string>

namespace graph::os {
namespace {

constexpr std::uint16_t white = attribute_red | attribute_green | attribute_blue;
constexpr std::uint16_t on_blue_background = 0x10 | white;  // background bits must survive

ConsolePiece text(std::string_view t) { return {true, t, 0}; }
ConsolePiece attr(std::uint16_t a) { return {false, {}, a}; }

struct Case {
  const char* what;
  std::string line;
  std::uint16_t initial;
  std::vector<ConsolePiece> expected;
};

class ConsolePieces : public testing::TestWithParam<Case> {};

TEST_P(ConsolePieces, SplitsLineIntoTextAndAttributes) {
  const Case& c = GetParam();
  EXPECT_EQ(console_pieces(c.line, c.initial), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ConsolePieces,
    testing::Values(
        Case{"plain text", "hello\n", white, {text("hello\n")}},
        Case{"empty line", "", white, {}},
        Case{"red then reset", "\x1b[31mERROR\x1b[0m\n", white,
             {attr(attribute_red), text("ERROR"), attr(white), text("\n")}},
        Case{"all eight colours", "\x1b[30m\x1b[32m\x1b[33m\x1b[34m\x1b[35m\x1b[36m\x1b[37m", white,
             {attr(0), attr(attribute_green), attr(attribute_red | attribute_green), attr(attribute_blue),
              attr(attribute_red | attribute_blue), attr(attribute_green | attribute_blue), attr(white)}},
        Case{"grey is intense black", "\x1b[38;5;8m[\x1b[0m", white,
             {attr(attribute_intensity), text("["), attr(white)}},
        Case{"bold red as the error level writes it", "\x1b[0m\x1b[1m\x1b[31mERROR\x1b[0m", white,
             {attr(white), attr(white | attribute_intensity), attr(attribute_red | attribute_intensity),
              text("ERROR"), attr(white)}},
        Case{"reset keeps the background", "\x1b[36mx\x1b[0m", on_blue_background,
             {attr(0x10 | attribute_green | attribute_blue), text("x"), attr(on_blue_background)}},
        Case{"no parameter resets", "\x1b[31m\x1b[m", white, {attr(attribute_red), attr(white)}},
        Case{"several parameters in one sequence", "\x1b[1;32mok", white,
             {attr(attribute_green | attribute_intensity), text("ok")}},
        Case{"unknown parameter changes nothing", "\x1b[4mu", white, {attr(white), text("u")}},
        Case{"non-SGR sequence stays text", "a\x1b[2Kb", white, {text("a\x1b[2Kb")}},
        Case{"unterminated sequence stays text", "a\x1b[31", white, {text("a\x1b[31")}},
        Case{"lone escape stays text", "\x1b", white, {text("\x1b")}},
        Case{"UTF-8 text passes untouched", "\x1b[32m\xc3\xa9t\xc3\xa9", white,
             {attr(attribute_green), text("\xc3\xa9t\xc3\xa9")}}));

}  // namespace
}  // namespace graph::os

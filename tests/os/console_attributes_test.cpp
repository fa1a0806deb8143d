/*
 * Checks how a line with ANSI colour sequences is split into text and console attributes. Each row
 * gives a line and the attribute in force before it, and lists the pieces expected in order; one
 * parameterised test compares them.
 */
#include "graph/os/console_attributes.hpp"

#include <gtest/gtest.h>

#include <string>

namespace graph::os {
namespace {

constexpr std::uint16_t kWhite = kAttributeRed | kAttributeGreen | kAttributeBlue;
// The extra bit lies outside the colours, so a colour change or a reset that loses it shows up in
// the comparison.
constexpr std::uint16_t kOnBlueBackground = 0x10 | kWhite;  // background bits must survive

// The two helpers fill the field the other kind of piece does not use with an empty value, so that
// whole pieces can be compared.
ConsolePiece text(std::string_view t) { return {true, t, 0}; }
ConsolePiece attr(std::uint16_t a) { return {false, {}, a}; }

struct Case {
  const char* what;
  std::string line;
  std::uint16_t initial;
  // The text pieces are views of string literals, which outlive the test; a view of a temporary
  // string would dangle here.
  std::vector<ConsolePiece> expected;
};

class ConsolePieces : public testing::TestWithParam<Case> {};

TEST_P(ConsolePieces, SplitsLineIntoTextAndAttributes) {
  const Case& c = GetParam();
  EXPECT_EQ(console_pieces(c.line, c.initial), c.expected) << c.what;
}

// A sequence gives one piece however many parameters it has, and even when the attribute stays the
// same: "1;32" gives green with intensity, "4" gives white again. In the bold red row the reset
// gives white, bold adds intensity, and red then replaces the colour bits but keeps the intensity.
// A reset returns to the row's initial attribute, not to a fixed white. Sequences that do not end
// in "m", or do not end at all, stay in the text and do not split it.
INSTANTIATE_TEST_SUITE_P(
    Lines, ConsolePieces,
    testing::Values(Case{"plain text", "hello\n", kWhite, {text("hello\n")}}, Case{"empty line", "", kWhite, {}},
                    Case{"red then reset",
                         "\x1b[31mERROR\x1b[0m\n",
                         kWhite,
                         {attr(kAttributeRed), text("ERROR"), attr(kWhite), text("\n")}},
                    Case{"all eight colours",
                         "\x1b[30m\x1b[32m\x1b[33m\x1b[34m\x1b[35m\x1b[36m\x1b[37m",
                         kWhite,
                         {attr(0), attr(kAttributeGreen), attr(kAttributeRed | kAttributeGreen), attr(kAttributeBlue),
                          attr(kAttributeRed | kAttributeBlue), attr(kAttributeGreen | kAttributeBlue), attr(kWhite)}},
                    Case{"grey is intense black",
                         "\x1b[38;5;8m[\x1b[0m",
                         kWhite,
                         {attr(kAttributeIntensity), text("["), attr(kWhite)}},
                    Case{"bold red as the error level writes it",
                         "\x1b[0m\x1b[1m\x1b[31mERROR\x1b[0m",
                         kWhite,
                         {attr(kWhite), attr(kWhite | kAttributeIntensity), attr(kAttributeRed | kAttributeIntensity),
                          text("ERROR"), attr(kWhite)}},
                    Case{"reset keeps the background",
                         "\x1b[36mx\x1b[0m",
                         kOnBlueBackground,
                         {attr(0x10 | kAttributeGreen | kAttributeBlue), text("x"), attr(kOnBlueBackground)}},
                    Case{"no parameter resets", "\x1b[31m\x1b[m", kWhite, {attr(kAttributeRed), attr(kWhite)}},
                    Case{"several parameters in one sequence",
                         "\x1b[1;32mok",
                         kWhite,
                         {attr(kAttributeGreen | kAttributeIntensity), text("ok")}},
                    Case{"unknown parameter changes nothing", "\x1b[4mu", kWhite, {attr(kWhite), text("u")}},
                    Case{"non-SGR sequence stays text", "a\x1b[2Kb", kWhite, {text("a\x1b[2Kb")}},
                    Case{"unterminated sequence stays text", "a\x1b[31", kWhite, {text("a\x1b[31")}},
                    Case{"lone escape stays text", "\x1b", kWhite, {text("\x1b")}},
                    Case{"UTF-8 text passes untouched",
                         "\x1b[32m\xc3\xa9t\xc3\xa9",
                         kWhite,
                         {attr(kAttributeGreen), text("\xc3\xa9t\xc3\xa9")}}));

}  // namespace
}  // namespace graph::os

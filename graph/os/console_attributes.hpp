#pragma once
// Turns a line with ANSI SGR colour sequences into text pieces and console text
// attributes, for a Windows console that does not interpret the sequences itself.
// Pure and platform-independent so that both builds test it.

#include <cstdint>
#include <string_view>
#include <vector>

namespace graph::os {

// Bits of a console text attribute word (the Windows FOREGROUND_* values).
inline constexpr std::uint16_t kAttributeBlue = 0x1;
inline constexpr std::uint16_t kAttributeGreen = 0x2;
inline constexpr std::uint16_t kAttributeRed = 0x4;
inline constexpr std::uint16_t kAttributeIntensity = 0x8;

// One step of writing a line: either text to write as it is, or a switch of the
// console's text attributes to `attributes`.
struct ConsolePiece {
  bool is_text;
  std::string_view text;     // when is_text
  std::uint16_t attributes;  // when !is_text

  friend bool operator==(const ConsolePiece&, const ConsolePiece&) = default;
};

// Splits `line` at every SGR sequence (ESC '[' params 'm'). Each sequence becomes an
// attribute piece computed from the state so far, which starts at `initial`
// (the console's attributes before the line): 0 or no parameter resets to `initial`,
// 1 bold (intensity), 22 not bold, 30-37 a foreground colour, 39 the initial
// foreground, 38;5;n (n < 16) a palette colour, 8 being intense black (grey).
// Unknown parameters are ignored; other bytes, including escape sequences that are
// not SGR, are text. The background bits of `initial` are kept. The pieces point
// into `line`.
std::vector<ConsolePiece> console_pieces(std::string_view line, std::uint16_t initial);

}  // namespace graph::os

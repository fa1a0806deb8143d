/*
 * Scans a line once, left to right, cutting it into views of plain text and computed attribute
 * words. Each complete colour sequence closes the text before it, updates a running foreground and
 * bold state, and emits the full word that results. That state lives for one call, so no colour
 * carries over to the next line.
 */
#include "graph/os/console_attributes.hpp"

#include <charconv>

namespace graph::os {
namespace {

constexpr char kEscape = '\x1b';

// ANSI colour order (black, red, green, yellow, blue, magenta, cyan, white) in
// console bits, which order red, green and blue the other way round.
constexpr std::uint16_t ansi_colours[8] = {
    0,
    kAttributeRed,
    kAttributeGreen,
    kAttributeRed | kAttributeGreen,
    kAttributeBlue,
    kAttributeRed | kAttributeBlue,
    kAttributeGreen | kAttributeBlue,
    kAttributeRed | kAttributeGreen | kAttributeBlue,
};

class SgrState {
 public:
  explicit SgrState(std::uint16_t initial) : initial_(initial) { reset(); }

  // Applies the parameters of one sequence, e.g. "38;5;8" or "0".
  void apply(std::string_view params) {
    std::vector<int> codes;
    // A trailing semicolon still yields one more, empty parameter: "1;" gives 1 and 0, and so ends
    // in a reset.
    while (true) {
      auto semi = params.find(';');
      std::string_view one = params.substr(0, semi);
      int code = 0;  // an empty parameter counts as 0
      if (!one.empty()) {
        auto [end, ec] = std::from_chars(one.data(), one.data() + one.size(), code);
        // -1 matches no branch below, so a number too large for int is ignored.
        if (ec != std::errc() || end != one.data() + one.size()) code = -1;
      }
      codes.push_back(code);
      if (semi == std::string_view::npos) break;
      params.remove_prefix(semi + 1);
    }
    for (std::size_t i = 0; i < codes.size(); ++i) {
      int c = codes[i];
      if (c == 0) {
        reset();
      } else if (c == 1) {
        bold_ = true;
      } else if (c == 22) {
        bold_ = false;
      } else if (c >= 30 && c <= 37) {
        foreground_ = ansi_colours[c - 30];
      } else if (c == 39) {
        foreground_ = initial_ & 0x0F;
      } else if (c == 38 && i + 2 < codes.size() && codes[i + 1] == 5) {
        int n = codes[i + 2];
        if (n >= 0 && n < 8) foreground_ = ansi_colours[n];
        if (n >= 8 && n < 16) foreground_ = ansi_colours[n - 8] | kAttributeIntensity;
        // Skips the 5 and n even when n is out of range; otherwise the last 1 of "38;5;1" would
        // turn on bold.
        i += 2;
      }
    }
  }

  std::uint16_t attributes() const {
    std::uint16_t word = static_cast<std::uint16_t>((initial_ & ~0x0F) | foreground_);
    // Bold is kept apart from the foreground, so 22 leaves the intensity of a palette colour in
    // place. With initial 0x17, "1;31" gives 0x10 | 0x4 | 0x8 = 0x1C.
    if (bold_) word |= kAttributeIntensity;
    return word;
  }

 private:
  void reset() {
    foreground_ = initial_ & 0x0F;
    bold_ = false;
  }

  std::uint16_t initial_;
  std::uint16_t foreground_ = 0;
  bool bold_ = false;
};

}  // namespace

std::vector<ConsolePiece> console_pieces(std::string_view line, std::uint16_t initial) {
  std::vector<ConsolePiece> pieces;
  SgrState state(initial);
  std::size_t text_start = 0;
  std::size_t i = 0;
  auto flush_text = [&](std::size_t end) {
    if (end > text_start) pieces.push_back({true, line.substr(text_start, end - text_start), 0});
  };
  while (i < line.size()) {
    if (line[i] == kEscape && i + 1 < line.size() && line[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < line.size() && ((line[j] >= '0' && line[j] <= '9') || line[j] == ';')) ++j;
      if (j < line.size() && line[j] == 'm') {
        flush_text(i);
        state.apply(line.substr(i + 2, j - (i + 2)));
        pieces.push_back({false, {}, state.attributes()});
        i = j + 1;
        text_start = i;
        continue;
      }
    }
    // An unfinished or non-SGR escape gets here with text_start unmoved, so its bytes stay in the
    // surrounding text.
    ++i;
  }
  flush_text(line.size());
  return pieces;
}

}  // namespace graph::os

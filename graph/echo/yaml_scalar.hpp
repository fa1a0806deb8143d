#pragma once
// Text values written as PyYAML's emitter writes them, which rostopic echo uses for
// strings: a string field as a double-quoted scalar of its own, a string array as a
// block sequence whose items take the first style that can carry them (plain, then
// single-quoted, then double-quoted). Both fold long lines at 80 columns the way the
// emitter does (a break at a space, the next line indented by 2). One difference:
// non-ASCII characters are written as they are, where rostopic writes them as
// escapes ("\xE9"); so they also count as printable when a style is chosen.

#include <string>
#include <string_view>
#include <vector>

namespace graph::echo {

// `text` (valid UTF-8) as one double-quoted scalar, folded, without a final line
// feed; its continuation lines start at column 0 of the output. Pure.
std::string double_quoted_scalar(std::string_view text);

// `items` (valid UTF-8) as the lines of a block sequence ("- item"), each line
// without its line feed; a folded or multi-line item spans several lines. Pure.
std::vector<std::string> block_sequence(const std::vector<std::string>& items);

}  // namespace graph::echo

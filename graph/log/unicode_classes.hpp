#pragma once
// Unicode meanings for the Perl class escapes of a text-filter pattern. RE2 takes
// \w, \d and \s (and their negations) as ASCII classes; the diagnostics texts carry
// topic names, URIs and peer texts in any script, so the filter gives them their
// Unicode meaning by rewriting the pattern before RE2 compiles it.

#include <string>
#include <string_view>

namespace graph::log {

// Returns `pattern` with every \w, \W, \d, \D, \s and \S, inside character classes
// as well as outside, replaced by an RE2 class of the same meaning over Unicode:
//   \w  letters, marks, decimal digits, letter numbers and connector punctuation
//       (general categories L, M, Nd, Nl, Pc; "_" is Pc);
//   \d  decimal digits (Nd);
//   \s  the White_Space characters (TAB to CR, space, U+0085, U+00A0, U+1680,
//       U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
// \W, \D and \S are their complements. Inside a negated class, \W is written as the
// general categories outside \w, which leaves out the code points Unicode has not
// assigned: there alone they count as word characters. \b and \B stay RE2's
// ASCII word boundaries (RE2 has neither a Unicode boundary nor look-around to build
// one). Everything else, \Q...\E quoting and other escapes included, is copied as it
// stands, so a pattern RE2 refuses stays refused. A pure function.
std::string with_unicode_classes(std::string_view pattern);

}  // namespace graph::log

/*
 * Checks how a logging setting string is parsed into a filter, and which messages that filter then
 * keeps. The setting runs through parse_filter, which hands back a filter and a list of warnings.
 * The parsing tests look at the directives, the text filter and the warnings. The matching tests
 * ask keeps about a level, a component and a text. A setting that can't be read in full still
 * yields a usable filter, so the tests look for warnings, not for a failed result.
 */
#include "graph/log/filter.hpp"

#include <gtest/gtest.h>

#include "graph/util/concat.hpp"

namespace graph::log {
namespace {

using Directives = std::vector<Directive>;

}  // namespace

// GoogleTest finds this by argument-dependent lookup in the namespace of Directive, and that
// lookup doesn't look into an unnamed namespace. That is why the unnamed namespace is closed above
// and opened again below. Quotes around the prefix make a trailing space visible, as in 'X '.
void PrintTo(const Directive& d, std::ostream* os) {
  *os << "(" << (d.prefix ? "'" + *d.prefix + "'" : "none") << ", " << static_cast<int>(d.threshold) << ")";
}

namespace {

// The prefix of a directive that names no component, as "info" gives, and which fits every
// component.
const std::optional<std::string> kNone;

// One setting and everything parse_filter should make of it.
struct ParseCase {
  std::string setting;
  // In the order the filter holds them, not as written: the directive without a prefix first, then
  // shorter prefixes before longer ones.
  Directives directives;
  // True once a pattern is accepted, even the empty one of "info/".
  bool text_filter;
  // In the order they arise: a bad directive is reported before a bad pattern.
  std::vector<std::string> warnings;
};

// A lone word is a level if it names one, else a prefix at trace, so "3" is a prefix while "X=3"
// is a bad level. Bad elements are skipped one by one: "X=verbose,Y=1,info" still yields info. If
// nothing is left, as with "X=3" or ",,,", a single directive at error stands in. A second '/'
// discards the whole setting.
TEST(FilterParsing, BuildsOrderedDirectivesAndWarnsAboutWhatItSkips) {
  const ParseCase cases[] = {
      {"", {{kNone, Level::error}}, false, {}},
      {"info", {{kNone, Level::info}}, false, {}},
      {"warn,X=debug", {{kNone, Level::warn}, {"X", Level::debug}}, false, {}},
      {"X", {{"X", Level::trace}}, false, {}},
      {"debug,debug=error", {{kNone, Level::debug}, {"debug", Level::error}}, false, {}},
      {"X=INFO", {{"X", Level::info}}, false, {}},
      {"X=Info", {{"X", Level::info}}, false, {}},
      {"X=3", {{kNone, Level::error}}, false, {"warning: invalid logging spec '3', ignoring it"}},
      {"error/connect", {{kNone, Level::error}}, true, {}},
      {"a/b/c", {{kNone, Level::error}}, false, {"warning: invalid logging spec 'a/b/c', ignoring it (too many '/'s)"}},
      {"/[", {{kNone, Level::error}}, false, {"warning: invalid regex filter - missing ]: ["}},
      {"x=info,x=debug", {{"x", Level::debug}}, false, {}},
      // Replacement keeps the first one's place; ordering by length is stable.
      {"bb=info,aa=warn,c,bb=trace", {{"c", Level::trace}, {"bb", Level::trace}, {"aa", Level::warn}}, false, {}},
      {"info,warn", {{kNone, Level::warn}}, false, {}},
      {"graph::tcpros=debug,graph=info,trace",
       {{kNone, Level::trace}, {"graph", Level::info}, {"graph::tcpros", Level::debug}},
       false,
       {}},
      // Trimming: elements at both ends, the level part at both ends, the prefix not.
      {"  X = debug , ,info ", {{kNone, Level::info}, {"X ", Level::debug}}, false, {}},
      {"X=", {{"X", Level::trace}}, false, {}},
      {"X=  ", {{"X", Level::trace}}, false, {}},
      {"off", {{kNone, Level::off}}, false, {}},
      {"X=OFF", {{"X", Level::off}}, false, {}},
      {"3", {{"3", Level::trace}}, false, {}},
      {"a=b=c,info", {{kNone, Level::info}}, false, {"warning: invalid logging spec 'a=b=c', ignoring it"}},
      {"X=verbose,Y=1,info",
       {{kNone, Level::info}},
       false,
       {"warning: invalid logging spec 'verbose', ignoring it", "warning: invalid logging spec '1', ignoring it"}},
      {"X=ok/(",
       {{kNone, Level::error}},
       false,
       {"warning: invalid logging spec 'ok', ignoring it", "warning: invalid regex filter - missing ): ("}},
      {"info/", {{kNone, Level::info}}, true, {}},
      {",,,", {{kNone, Level::error}}, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    auto parsed = parse_filter(c.setting);
    // Compares whole vectors, so a wrong order fails as well as a wrong entry.
    EXPECT_EQ(parsed.filter.directives(), c.directives);
    EXPECT_EQ(parsed.filter.has_text_filter(), c.text_filter);
    EXPECT_EQ(parsed.warnings, c.warnings);
  }
}

// Repeats each of 5000 prefixes once. The first pass writes "p0,p1,...", each at trace, and the
// second "p0=debug,p1=debug,...", so 10000 elements must shrink to 5000 directives, all at debug.
TEST(FilterParsing, ALongSettingKeepsOneDirectivePerPrefixInReadingOrder) {
  auto prefix = [](int i) { return util::concat("p", i); };
  std::string setting;
  // Each element ends in a comma, so the setting ends in an empty element, which must be skipped
  // without a warning.
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i < 5000; ++i) setting += util::concat(prefix(i), pass ? "=debug," : ",");
  auto parsed = parse_filter(setting);
  ASSERT_EQ(parsed.filter.directives().size(), 5000u);
  Directives expected;
  // Names run from "p0" to "p4999", two to five characters long. Collecting them by length gives
  // 10 + 90 + 900 + 4000 = 5000 entries, in reading order within each length, which is what a
  // stable sort by length produces.
  for (std::size_t length = 2; length <= 5; ++length)
    for (int i = 0; i < 5000; ++i)
      if (prefix(i).size() == length) expected.push_back({prefix(i), Level::debug});
  EXPECT_EQ(parsed.filter.directives(), expected);
  EXPECT_TRUE(parsed.warnings.empty());
}

// A name must match as a whole: "inf" is too short and "warning" too long. Numbers are no level
// names either.
TEST(FilterParsing, LevelNamesIgnoreAsciiCaseOnly) {
  EXPECT_EQ(parse_level_name("TRACE"), Level::trace);
  EXPECT_EQ(parse_level_name("wArN"), Level::warn);
  EXPECT_EQ(parse_level_name("Off"), Level::off);
  EXPECT_EQ(parse_level_name("1"), std::nullopt);
  EXPECT_EQ(parse_level_name("warning"), std::nullopt);
  EXPECT_EQ(parse_level_name("inf"), std::nullopt);
  EXPECT_EQ(parse_level_name(""), std::nullopt);
}

// One message put to the filter of one setting.
struct MatchCase {
  std::string setting;
  Level level;
  std::string component;
  std::string text;
  bool kept;
};

// The longest prefix that fits decides alone. With "graph=trace,graph::node=off" an error from
// graph::node::xmlrpc fits both, and off drops it although graph would let it through. If no
// directive fits, the message is dropped. The text filter can only drop more: it searches anywhere
// in the text, but can't rescue a message whose level was refused.
TEST(FilterMatching, LongestFittingPrefixDecidesThenTheTextFilter) {
  // Two components that part after "graph::", so a directive for graph::tcpros reaches the first
  // and not the second.
  const std::string sub = "graph::tcpros::subscriber";
  const std::string xmlrpc = "graph::node::xmlrpc";
  const MatchCase cases[] = {
      {"", Level::error, sub, "Failed to decode message: short", true},
      {"", Level::warn, sub, "w", false},
      {"", Level::info, xmlrpc, "Server is shutting down because: bye", false},
      {"info", Level::info, xmlrpc, "Server is shutting down because: bye", true},
      {"info", Level::debug, xmlrpc, "d", false},
      {"warn,graph::tcpros=debug", Level::debug, sub, "d", true},
      {"warn,graph::tcpros=debug", Level::trace, sub, "t", false},
      {"warn,graph::tcpros=debug", Level::info, xmlrpc, "i", false},
      {"warn,graph::tcpros=debug", Level::warn, xmlrpc, "w", true},
      {"graph::tcpros", Level::trace, sub, "t", true},
      {"graph::tcpros", Level::error, xmlrpc, "e", false},
      {"debug,debug=error", Level::debug, "debugger", "d", false},
      {"debug,debug=error", Level::error, "debugger", "e", true},
      {"debug,debug=error", Level::debug, "graph", "d", true},
      // Raw byte prefixes, not whole words.
      {"a::b", Level::trace, "a::bc", "t", true},
      {"a::b", Level::trace, "a::", "t", false},
      {"graph=trace,graph::node=off", Level::error, xmlrpc, "e", false},
      {"graph=trace,graph::node=off", Level::trace, sub, "t", true},
      {"off", Level::error, sub, "e", false},
      // An empty component is matched like any other name.
      {"info", Level::info, "", "i", true},
      {"X", Level::trace, "", "t", false},
      {"error/connect", Level::error, sub, "Failed to connect to topic '/chatter'", true},
      {"error/connect", Level::error, sub, "Failed to decode message: short", false},
      {"error/connect", Level::warn, sub, "Failed to connect", false},
      {"trace/^Fail.*: \\d+$", Level::info, sub, "Failed with: 42", true},
      {"trace/^Fail.*: \\d+$", Level::info, sub, "Failed with: 42x", false},
      {"trace/é", Level::info, sub, "caf\xC3\xA9", true},
      {"trace/^.$", Level::info, sub, "\xC3\xA9", true},  // one character, two bytes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting + " | " + c.component + " | " + c.text);
    EXPECT_EQ(parse_filter(c.setting).filter.keeps(c.level, c.component, c.text), c.kept);
  }
}

// One pattern tried on one text.
struct TextCase {
  // Without the "trace/" that the loop puts in front. It must hold no '/', since a second one
  // would discard the whole setting.
  std::string pattern;
  std::string text;
  bool kept;
};

// The class escapes mean what they mean over Unicode; \b stays RE2's ASCII boundary.
TEST(FilterMatching, ClassEscapesOfTheTextFilterAreUnicodeClasses) {
  const TextCase cases[] = {
      {R"(^\w$)", "\u00e9", true},
      {R"(^\w+$)", "\u65e5\u672c\u8a9e", true},
      {R"(^\w+$)", "e\u0301", true},    // a combining mark
      {R"(^\w+$)", "\u216b", true},     // a letter number (Roman twelve)
      {R"(^\w+$)", "a_1\u203f", true},  // connector punctuation
      {R"(^\w+$)", "a-b", false},
      {R"(^\w$)", "\u00b2", false},  // a superscript is no decimal digit
      {R"(^\W$)", "\u00e9", false},
      {R"(^\W$)", "\u00bb", true},
      {R"(^\W$)", "\u0378", true},         // unassigned
      {R"(^\d+$)", "\u0663\u0664", true},  // Arabic-Indic digits
      {R"(^\d$)", "\u00b2", false},
      {R"(^\D$)", "\u0663", false},
      {R"(^\D$)", "x", true},
      {R"(^\s$)", "\u00a0", true},
      {R"(^\s$)", "\u3000", true},
      {R"(^\s$)", "\v", true},
      {R"(^\s$)", "x", false},
      {R"(^\S$)", "\u2003", false},
      {R"(^\S$)", "\u00e9", true},
      // Inside classes, plain and negated.
      {R"(^[\w-]+$)", "caf\u00e9-au", true},
      {R"(^[^\w]$)", "\u00e9", false},
      {R"(^[^\w]$)", "!", true},
      {R"(^[\W\d]+$)", "-\u0663\u00bb", true},
      {R"(^[\W\d]+$)", "\u00e9", false},
      {R"(^[\W]$)", "\u0378", true},
      {R"(^[\W]$)", "\u00e9", false},
      {R"(^[^\W_]+$)", "\u00e91", true},
      {R"(^[^\W_]$)", "_", false},
      {R"(^[^\W_]$)", "-", false},
      {R"(^[^\S\n]$)", "\u00a0", true},
      {R"(^[^\S\n]$)", "\n", false},
      {R"(^[^\S\n]$)", "x", false},
      {R"(^[\S]+$)", "\u00e9\u0378", true},
      {R"(^[\s]$)", "\u2028", true},
      {R"(^[\D]$)", "\u0663", false},
      {R"(^[^\d]$)", "\u0663", false},
      {R"(^[]\w]+$)", "]\u00e9", true},
      {R"(^[[:alpha:]\d]+$)", "a\u0663", true},
      // Escapes that are no class escapes, and quoted text, stay as written.
      {R"(^\\w$)", "\\w", true},
      {R"(^\\w$)", "\u00e9", false},
      {R"(^\Q\w\E$)", "\\w", true},
      {R"(^\Q\w\E$)", "\u00e9", false},
      {R"(^\pL\x{e9}$)", "\u00e9\u00e9", true},
      {R"(^\W\\$)", "\u00bb\\", true},
      // Word boundaries are RE2's ASCII ones.
      {R"(\bconnect\b)", "Failed to connect to topic", true},
      {R"(\bconnect\b)", "reconnecting", false},
      {"caf\u00e9\\b", "caf\u00e9 au lait", false},  // é is no ASCII word character
      {R"(caf\w\B)", "caf\u00e9 au lait", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern + " | " + c.text);
    // At trace every component and level used here passes, so the pattern alone decides.
    auto parsed = parse_filter("trace/" + c.pattern);
    // Needed because a refused pattern leaves no text filter: keeps would then say true, and rows
    // that expect true would pass for the wrong reason.
    EXPECT_TRUE(parsed.warnings.empty());
    EXPECT_EQ(parsed.filter.keeps(Level::info, "graph::node::core", c.text), c.kept);
  }
}

// The warning quotes the user's own spelling, so \w shows up as \w and not as the Unicode class it
// stands for.
TEST(FilterParsing, ARefusedPatternIsNamedAsWritten) {
  const std::pair<std::string, std::string> cases[] = {
      {"/\\w{2,1}", "warning: invalid regex filter - invalid repetition size: {2,1}"},
      {"/[\\w", "warning: invalid regex filter - missing ]: [\\w"},
      {"/\\w(", "warning: invalid regex filter - missing ): \\w("},
  };
  for (const auto& [setting, warning] : cases) {
    SCOPED_TRACE(setting);
    auto parsed = parse_filter(setting);
    EXPECT_FALSE(parsed.filter.has_text_filter());
    EXPECT_EQ(parsed.warnings, std::vector<std::string>{warning});
  }
}

// The maximum runs over all directives, whatever their prefix: "warn,X=debug" gives debug although
// only X wants it. Since off ranks below the other levels, "info,X=off" stays at info.
TEST(FilterMatching, ProcessLevelIsTheHighestThreshold) {
  EXPECT_EQ(parse_filter("").filter.max_level(), Level::error);
  EXPECT_EQ(parse_filter("off").filter.max_level(), Level::off);
  EXPECT_EQ(parse_filter("warn,X=debug").filter.max_level(), Level::debug);
  EXPECT_EQ(parse_filter("X").filter.max_level(), Level::trace);
  EXPECT_EQ(parse_filter("info,X=off").filter.max_level(), Level::info);
}

}  // namespace
}  // namespace graph::log

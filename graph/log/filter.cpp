/*
 * Turns a filter setting into level directives and an optional regular expression, then answers
 * whether a diagnostic is kept. Parsing splits the setting at the slash, reads the comma-separated
 * elements before it and compiles the pattern after it, collecting warnings on the way. The
 * filter's constructor sorts the directives by prefix length, and the level test depends on that
 * order: it walks from the longest prefix down and stops at the first match. The text filter is
 * consulted last.
 */
#include "graph/log/filter.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <ranges>
#include <unordered_map>

#include "graph/log/unicode_classes.hpp"
#include "graph/util/concat.hpp"

namespace graph::log {

namespace {

constexpr std::string_view kBlanks = " \t\n\v\f\r";

// Warning lines of a malformed setting; the pieces in angle brackets follow them.
constexpr std::string_view kInvalidSpecStart = "warning: invalid logging spec '";
constexpr std::string_view kInvalidSpecEnd = "', ignoring it";
constexpr std::string_view kTooManySlashesEnd = "', ignoring it (too many '/'s)";
constexpr std::string_view kInvalidRegexStart = "warning: invalid regex filter - ";

std::string_view trim(std::string_view s) {
  auto first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  auto last = s.find_last_not_of(kBlanks);
  return s.substr(first, last - first + 1);
}

// Folds only A to Z, so the result does not depend on the locale.
bool same_ascii_letters(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::ranges::equal(a, b, {}, lower, lower);
}

// No prefix counts as length 0, the same as the empty prefix that "=debug" gives.
std::size_t prefix_length(const Directive& d) { return d.prefix ? d.prefix->size() : 0; }

// The directives read so far, with an index by prefix so that a long setting does
// not cost quadratic time.
struct DirectiveList {
  std::vector<Directive> directives;
  std::unordered_map<std::optional<std::string>, std::size_t> position;

  // A directive for a prefix seen before replaces that one in its place.
  void add(Directive d) {
    // The index is the slot the directive takes if its prefix is new. "a=info,b=warn,a=debug"
    // therefore ends as a=debug in slot 0 and b=warn in slot 1.
    auto [at, fresh] = position.try_emplace(d.prefix, directives.size());
    if (fresh) directives.push_back(std::move(d));
    else directives[at->second].threshold = d.threshold;
  }
};

// One element of the directive list, already trimmed and not empty.
void parse_element(std::string_view element, DirectiveList& directives, std::vector<std::string>& warnings) {
  auto equals = element.find('=');
  if (equals == std::string_view::npos) {
    // A lone word is tried as a level first: "debug" sets the level for every component, while
    // "graph::tcpros" is taken as a prefix kept up to trace.
    if (auto level = parse_level_name(element)) directives.add({std::nullopt, *level});
    else directives.add({std::string(element), Level::trace});
    return;
  }
  if (element.find('=', equals + 1) != std::string_view::npos) {
    warnings.push_back(util::concat(kInvalidSpecStart, element, kInvalidSpecEnd));
    return;
  }
  std::string_view prefix = element.substr(0, equals);
  std::string_view level_part = trim(element.substr(equals + 1));
  Level level = Level::trace;
  // "graph=" names no level and keeps everything up to trace, just as "graph" alone does.
  if (!level_part.empty()) {
    auto named = parse_level_name(level_part);
    if (!named) {
      warnings.push_back(util::concat(kInvalidSpecStart, level_part, kInvalidSpecEnd));
      return;
    }
    level = *named;
  }
  directives.add({std::string(prefix), level});
}

}  // namespace

std::optional<Level> parse_level_name(std::string_view word) noexcept {
  static constexpr std::pair<std::string_view, Level> names[] = {{"off", Level::off},     {"error", Level::error},
                                                                 {"warn", Level::warn},   {"info", Level::info},
                                                                 {"debug", Level::debug}, {"trace", Level::trace}};
  for (auto [name, level] : names)
    if (same_ascii_letters(word, name)) return level;
  return std::nullopt;
}

Filter::Filter() : directives_{{std::nullopt, Level::error}} {}

Filter::Filter(std::vector<Directive> directives, std::shared_ptr<const re2::RE2> text_filter)
    : directives_(std::move(directives)), text_filter_(std::move(text_filter)) {
  // A setting such as "/connect" has a pattern but no directives; it then applies to errors from
  // every component. This also keeps the list non-empty, which max_level() needs to take a
  // maximum.
  if (directives_.empty()) directives_.push_back({std::nullopt, Level::error});
  // Stable, so that of two directives with length 0 (no prefix and an empty one) the later in the
  // list is met first by the reversed walk.
  std::ranges::stable_sort(directives_, {}, prefix_length);
}

Level Filter::max_level() const noexcept {
  return std::ranges::max(directives_ | std::views::transform(&Directive::threshold));
}

bool Filter::keeps_level(Level level, std::string_view component) const noexcept {
  if (level == Level::off) return false;
  // With "warn,graph::tcpros=debug", a debug diagnostic from graph::tcpros meets the longer prefix
  // first and is kept; one from graph::node falls back to warn and is discarded. The first match
  // is final, so a longer prefix set to off silences its components whatever the shorter ones
  // allow.
  for (const auto& d : directives_ | std::views::reverse) {
    if (d.prefix && !component.starts_with(*d.prefix)) continue;
    return d.threshold != Level::off && level <= d.threshold;
  }
  // Reached when every directive has a prefix and none fits: "graph::tcpros=debug" alone discards
  // even the errors of other components.
  return false;
}

bool Filter::keeps(Level level, std::string_view component, std::string_view text) const noexcept {
  if (!keeps_level(level, component)) return false;
  return !text_filter_ || RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *text_filter_);
}

ParsedFilter parse_filter(std::string_view setting) {
  ParsedFilter result;
  auto slash = setting.find('/');
  // With a second slash the whole setting is given up, directives included, and the default filter
  // (errors only) is returned.
  if (slash != std::string_view::npos && setting.find('/', slash + 1) != std::string_view::npos) {
    result.warnings.push_back(util::concat(kInvalidSpecStart, setting, kTooManySlashesEnd));
    return result;
  }
  DirectiveList directives;
  // Without a slash the length is npos, which takes the whole setting.
  std::string_view list = setting.substr(0, slash);
  for (auto piece : list | std::views::split(',')) {
    auto element = trim(std::string_view(piece.begin(), piece.end()));
    if (!element.empty()) parse_element(element, directives, result.warnings);
  }
  std::shared_ptr<const re2::RE2> text_filter;
  if (slash != std::string_view::npos) {
    std::string_view pattern = setting.substr(slash + 1);
    RE2::Options options;
    // Keeps RE2 from logging a bad pattern itself; the reason goes into the warnings instead.
    options.set_log_errors(false);
    auto regex = std::make_shared<const re2::RE2>(with_unicode_classes(pattern), options);
    // A pattern that does not compile leaves the text filter null, so the directives still apply
    // and no text is rejected.
    if (regex->ok()) {
      text_filter = std::move(regex);
    } else {
      // The reason names the pattern as the user wrote it where RE2 refuses that too.
      re2::RE2 as_written(re2::StringPiece(pattern.data(), pattern.size()), options);
      result.warnings.push_back(
          util::concat(kInvalidRegexStart, as_written.ok() ? regex->error() : as_written.error()));
    }
  }
  result.filter = Filter(std::move(directives.directives), std::move(text_filter));
  return result;
}

}  // namespace graph::log

#pragma once
// The diagnostics filter: which component prefixes are kept at which level, and an
// optional regular expression that a kept text must contain. Built once from the
// filter setting, read-only afterwards, so any number of threads may consult it.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph/log/diagnostics.hpp"

namespace re2 {
class RE2;
}

namespace graph::log {

// One directive: diagnostics of components whose name begins with `prefix` (every
// component when there is no prefix) are kept up to `threshold`.
struct Directive {
  std::optional<std::string> prefix;
  Level threshold;
  bool operator==(const Directive&) const = default;
};

class Filter {
 public:
  // The filter of an empty setting: errors from every component.
  Filter();
  Filter(std::vector<Directive> directives, std::shared_ptr<const re2::RE2> text_filter);

  // Directives ordered by prefix length, shortest first; never empty.
  const std::vector<Directive>& directives() const noexcept { return directives_; }
  bool has_text_filter() const noexcept { return text_filter_ != nullptr; }

  // The highest threshold among the directives: nothing less severe can be kept.
  Level max_level() const noexcept;

  // The level test alone: the directive with the longest prefix that begins
  // `component` decides. Allocates nothing.
  bool keeps_level(Level level, std::string_view component) const noexcept;

  // The level test and then the text filter (an unanchored search).
  bool keeps(Level level, std::string_view component, std::string_view text) const noexcept;

 private:
  std::vector<Directive> directives_;
  std::shared_ptr<const re2::RE2> text_filter_;
};

struct ParsedFilter {
  Filter filter;
  // Warning lines for the user, without their line feeds, in the order met.
  std::vector<std::string> warnings;
};

// Parses a filter setting such as "warn,graph::tcpros=debug/connect". Never fails:
// whatever is malformed is skipped and named in a warning. A pure function.
ParsedFilter parse_filter(std::string_view setting);

// A level name ("off", "error", "warn", "info", "debug", "trace", ASCII case
// ignored); nullopt for anything else, numbers included.
std::optional<Level> parse_level_name(std::string_view word) noexcept;

}  // namespace graph::log

#pragma once
// A global name: the resolved form of every graph name. Its text is "/" followed
// by segments joined with "/" (for example /robot/listener), or the empty text for
// the root. Each segment is a non-empty run of ASCII letters, ASCII digits, "_" and
// "~"; nothing else is allowed, and "." or ".." mean nothing special.
//
// A GlobalName can only be made valid: every value that exists has passed the
// rules above. It is a plain value, safe to copy and to read from any thread.

#include <string>
#include <string_view>
#include <vector>

#include "graph/error/error.hpp"

namespace graph::names {

// True when `segment` is non-empty and holds allowed characters only.
bool is_valid_segment(std::string_view segment) noexcept;

class GlobalName {
 public:
  // The root (empty text).
  GlobalName() = default;

  // Checks a path that begins with "/" (as resolution forms it) and gives its
  // global name: every "/" at the end is removed; if nothing is left the result is
  // the root; otherwise each segment between the slashes must be non-empty (else the
  // empty-name error) and hold allowed characters only (else the illegal-character
  // error naming that segment). Segments are checked left to right; the first bad
  // one decides. A path without its leading "/" is read as if it had one.
  static Result<GlobalName> from_path(std::string_view path);

  // "/a/b", or "" for the root.
  const std::string& text() const noexcept { return text_; }
  bool is_root() const noexcept { return text_.empty(); }

  // The segments in order; none for the root.
  std::vector<std::string_view> segments() const;

  // The name without its last segment (/a for /a/b, the root for /a); the root
  // itself has no parent and gives the root-has-no-parent error.
  Result<GlobalName> parent() const;

  friend bool operator==(const GlobalName&, const GlobalName&) = default;
  friend auto operator<=>(const GlobalName&, const GlobalName&) = default;

 private:
  explicit GlobalName(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace graph::names

/*
 * Turns a path into a GlobalName by trimming its slashes and checking it segment by segment, and
 * takes a name apart again. segments and parent check no characters themselves: they rely on
 * from_path having put one slash before each non-empty segment.
 */
#include "graph/names/global_name.hpp"

#include "graph/names/naming_error.hpp"

namespace graph::names {

namespace {
bool is_allowed(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '~';
}

Status check_segment(std::string_view segment) {
  if (segment.empty()) return fail(empty_name_error());
  for (char c : segment) {
    if (!is_allowed(c)) return fail(illegal_character_error(segment));
  }
  return {};
}
}  // namespace

bool is_valid_segment(std::string_view segment) noexcept {
  if (segment.empty()) return false;
  for (char c : segment) {
    if (!is_allowed(c)) return false;
  }
  return true;
}

Result<GlobalName> GlobalName::from_path(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return GlobalName();
  // Only one slash goes, so //a still starts with an empty segment and gives the empty-name error,
  // as /a//b does.
  if (path.front() == '/') path.remove_prefix(1);
  std::string text;
  text.reserve(path.size() + 1);
  for (;;) {
    const auto slash = path.find('/');
    const std::string_view segment = path.substr(0, slash);
    if (auto ok = check_segment(segment); !ok) return forward_error(ok);
    text += '/';
    text += segment;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return GlobalName(std::move(text));
}

// The views point into text_, so they must not outlive this name or a change to it.
std::vector<std::string_view> GlobalName::segments() const {
  std::vector<std::string_view> out;
  std::string_view rest(text_);
  while (!rest.empty()) {
    rest.remove_prefix(1);  // the "/" in front of each segment
    const auto slash = rest.find('/');
    out.push_back(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  return out;
}

Result<GlobalName> GlobalName::parent() const {
  if (is_root()) return fail(root_has_no_parent_error());
  // Cutting at the last slash needs no new check: /a/b gives /a, and /a gives the root's empty
  // text.
  return GlobalName(text_.substr(0, text_.rfind('/')));
}

}  // namespace graph::names

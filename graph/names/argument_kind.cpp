#include "graph/names/argument_kind.hpp"

namespace graph::names {

ArgumentKind classify_argument(std::string_view argument) noexcept {
  if (argument.starts_with("__")) {
    for (auto prefix : kSpecialPrefixes) {
      if (argument.starts_with(prefix)) return ArgumentKind::special_setting;
    }
    return ArgumentKind::ignored;
  }
  const auto assign = argument.find(kAssign);
  if (argument.starts_with('_')) {
    return assign == std::string_view::npos ? ArgumentKind::ignored : ArgumentKind::private_parameter;
  }
  // A remapping splits into exactly two parts; a second ":=" makes it something else.
  if (assign != std::string_view::npos && argument.find(kAssign, assign + kAssign.size()) == std::string_view::npos) {
    return ArgumentKind::remapping;
  }
  return ArgumentKind::other;
}

}  // namespace graph::names

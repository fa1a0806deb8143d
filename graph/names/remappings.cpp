/*
 * Turns remapping arguments into a map between global names. Both sides are resolved before being
 * stored, so different spellings of one name share a single entry.
 */
#include "graph/names/remappings.hpp"

#include "graph/names/argument_kind.hpp"
#include "graph/names/resolve.hpp"

namespace graph::names {

void Remappings::set(GlobalName source, GlobalName destination) {
  // A plain insert would keep the earlier destination, and the later argument would not win.
  map_.insert_or_assign(std::move(source), std::move(destination));
}

const GlobalName* Remappings::find(const GlobalName& name) const noexcept {
  const auto it = map_.find(name);
  return it == map_.end() ? nullptr : &it->second;
}

Result<Remappings> read_remappings(std::span<const std::string> argument_list, const Identity& identity) {
  Remappings remappings;
  for (std::size_t i = 1; i < argument_list.size(); ++i) {
    const std::string_view argument = argument_list[i];
    if (classify_argument(argument) != ArgumentKind::remapping) continue;
    const auto assign = argument.find(kAssign);
    // In chatter:=/news assign is 7: the source is the first 7 characters, the destination starts
    // at 9.
    auto source = resolve(argument.substr(0, assign), identity);
    if (!source) return forward_error(source);
    auto destination = resolve(argument.substr(assign + kAssign.size()), identity);
    if (!destination) return forward_error(destination);
    remappings.set(std::move(*source), std::move(*destination));
  }
  return remappings;
}

}  // namespace graph::names

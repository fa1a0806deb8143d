#pragma once
// The remappings: whole global names replaced by other global names, filled from
// the remapping arguments (source:=destination) of the command line.

#include <map>
#include <span>
#include <string>

#include "graph/error/error.hpp"
#include "graph/names/global_name.hpp"
#include "graph/names/identity.hpp"

namespace graph::names {

class Remappings {
 public:
  // Maps `source` to `destination`, replacing an earlier entry for `source`.
  void set(GlobalName source, GlobalName destination);

  // The destination for exactly `name` (segment for segment), or null. The pointer
  // lives as long as this object is not changed.
  const GlobalName* find(const GlobalName& name) const noexcept;

  std::size_t size() const noexcept { return map_.size(); }

 private:
  std::map<GlobalName, GlobalName> map_;
};

// Reads every remapping argument of `argument_list` (entry 0, the program path, is
// skipped) in command-line order, resolving both sides against `identity`; a later
// argument with the same resolved source wins. Arguments with ":=" twice or more
// are not remappings and are skipped. The first side that does not resolve ends
// the reading with its naming error: x:= and :=x give the empty-name error. Pure.
Result<Remappings> read_remappings(std::span<const std::string> argument_list, const Identity& identity);

}  // namespace graph::names

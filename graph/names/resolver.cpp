/*
 * Combines one resolution with at most one remapping lookup.
 */
#include "graph/names/resolver.hpp"

#include "graph/names/resolve.hpp"

namespace graph::names {

Resolver::Resolver(const Identity& identity, Remappings remappings)
    : identity_(identity), remappings_(std::move(remappings)) {}

// The qualifier is needed because this member hides the free function.
Result<GlobalName> Resolver::resolve(std::string_view text) const { return names::resolve(text, identity_); }

Result<GlobalName> Resolver::translate(std::string_view text) const {
  auto name = resolve(text);
  if (!name) return name;
  // With /a mapped to /b and /b to /c, /a gives /b.
  if (const GlobalName* destination = remappings_.find(*name)) return *destination;
  return name;
}

}  // namespace graph::names

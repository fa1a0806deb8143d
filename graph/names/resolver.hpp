#pragma once
// The node's name service after initialisation: resolution against the node's
// identity plus its remappings. Fixed once built; every method is const and safe
// to call from any thread at the same time.

#include <string_view>

#include "graph/error/error.hpp"
#include "graph/names/global_name.hpp"
#include "graph/names/identity.hpp"
#include "graph/names/remappings.hpp"

namespace graph::names {

class Resolver {
 public:
  // Keeps a copy of `identity` and takes over `remappings`.
  Resolver(const Identity& identity, Remappings remappings);

  // `text` made global (see resolve.hpp); remappings are not applied.
  Result<GlobalName> resolve(std::string_view text) const;

  // `text` resolved, then replaced by the destination of the remapping whose source
  // is exactly that name; the destination is not looked up again, and a remapping of
  // /a leaves /a/b alone. Every topic and parameter name of the node goes through this.
  Result<GlobalName> translate(std::string_view text) const;

 private:
  Identity identity_;
  Remappings remappings_;
};

}  // namespace graph::names

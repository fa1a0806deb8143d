#pragma once
// The private-parameter arguments (_name:=value) of the command line, as the
// list that initialisation stores on the parameter server. The values stay texts
// here; turning them into parameter values is the parameter client's business.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "graph/error/error.hpp"
#include "graph/names/global_name.hpp"
#include "graph/names/resolver.hpp"

namespace graph::names {

// Start of the unresolvable-parameter error text; the name with "~" follows.
inline constexpr std::string_view kFailedToResolvePrefix = "Failed to resolve name: ";

struct PrivateParameter {
  std::string name;        // as written with "~" for the leading "_": ~rate
  GlobalName key;          // translated (remappings applied): /listener/rate
  std::string value_text;  // everything after the first ":=": 5
};

// Every private-parameter argument of `argument_list` (entry 0, the program path,
// is skipped), in command-line order. A name that does not translate ends the
// reading with ErrorKind::unresolvable_parameter, text kFailedToResolvePrefix and
// the name with "~", the naming error beneath it as its cause. Pure.
Result<std::vector<PrivateParameter>> read_private_parameters(std::span<const std::string> argument_list,
                                                              const Resolver& resolver);

}  // namespace graph::names

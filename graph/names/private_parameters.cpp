/*
 * Picks the private-parameter arguments out of a command line and translates their names through
 * the resolver, leaving the values unparsed. One failing name discards whatever was collected
 * before it.
 */
#include "graph/names/private_parameters.hpp"

#include "graph/names/argument_kind.hpp"
#include "graph/util/concat.hpp"

namespace graph::names {

Result<std::vector<PrivateParameter>> read_private_parameters(std::span<const std::string> argument_list,
                                                              const Resolver& resolver) {
  std::vector<PrivateParameter> parameters;
  for (std::size_t i = 1; i < argument_list.size(); ++i) {
    const std::string_view argument = argument_list[i];
    if (classify_argument(argument) != ArgumentKind::private_parameter) continue;
    const auto assign = argument.find(kAssign);
    // For _rate:=5 assign is 5, so the 4 characters after the underscore give ~rate.
    std::string name = util::concat("~", argument.substr(1, assign - 1));
    auto key = resolver.translate(name);
    if (!key) {
      return fail(Error(ErrorKind::unresolvable_parameter, util::concat(kFailedToResolvePrefix, name))
                      .caused_by(std::move(key.error())));
    }
    // The name is moved only here, since the error above still needs it.
    parameters.push_back(PrivateParameter{
        .name = std::move(name),
        .key = std::move(*key),
        .value_text = std::string(argument.substr(assign + kAssign.size())),
    });
  }
  return parameters;
}

}  // namespace graph::names

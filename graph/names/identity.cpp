#include "graph/names/identity.hpp"

#include "graph/names/naming_error.hpp"
#include "graph/util/concat.hpp"

namespace graph::names {

std::string normalise_namespace(std::string_view namespace_text) {
  std::string out;
  if (!namespace_text.starts_with('/')) out += '/';
  out += namespace_text;
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

std::string bind_address_for(std::string_view host_name) {
  if (host_name == "localhost" || host_name.starts_with("127.")) return std::string(host_name);
  return std::string(kAllInterfaces);
}

Result<Identity> form_identity(const Settings& settings) {
  if (settings.node_name.find('/') != std::string::npos) return fail(illegal_character_error(settings.node_name));

  Identity identity;
  identity.master_uri = settings.master_uri;
  identity.host_name = settings.host_name;
  identity.namespace_text = normalise_namespace(settings.namespace_text);
  identity.bind_address = bind_address_for(settings.host_name);

  // With an empty node name the text ends in "/" and checks as the namespace
  // itself; in the root namespace that leaves the root, which has no parent.
  auto full_name = GlobalName::from_path(util::concat(identity.namespace_text, "/", settings.node_name));
  if (!full_name) return forward_error(full_name);
  auto node_namespace = full_name->parent();
  if (!node_namespace) return forward_error(node_namespace);
  identity.full_name = std::move(*full_name);
  identity.node_namespace = std::move(*node_namespace);
  return identity;
}

}  // namespace graph::names

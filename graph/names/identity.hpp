#pragma once
// Who and where the node is, formed once from its settings at initialisation and
// fixed afterwards: the addresses it uses and shows, and the names that every
// relative or private name is placed under.

#include <string>
#include <string_view>

#include "graph/error/error.hpp"
#include "graph/names/global_name.hpp"
#include "graph/names/settings.hpp"

namespace graph::names {

inline constexpr std::string_view kAllInterfaces = "0.0.0.0";

struct Identity {
  std::string master_uri;      // verbatim from the settings
  std::string host_name;       // verbatim; the host that peers are told
  std::string namespace_text;  // normalised: "/robot", or "" for the root
  GlobalName full_name;        // /listener, /robot/listener; never the root
  GlobalName node_namespace;   // the full name without its last segment
  std::string bind_address;    // where the listening sockets bind; never told to peers

  // The caller id in master calls and connection headers: the full name's text.
  const std::string& caller_id() const noexcept { return full_name.text(); }
};

// "/" in front unless already there, then every "/" at the end removed:
// robot, robot/ and /robot/ give /robot; "" and "/" give "" (the root).
std::string normalise_namespace(std::string_view namespace_text);

// The host name itself when it is exactly "localhost" or begins with "127.",
// otherwise kAllInterfaces.
std::string bind_address_for(std::string_view host_name);

// Forms the identity. A node name holding "/" gives the illegal-character error
// with the node name as its argument; a full name that is the root (no node name
// in the root namespace) gives the root-has-no-parent error; a bad namespace or
// node name segment gives the empty-name or illegal-character error. Pure.
Result<Identity> form_identity(const Settings& settings);

}  // namespace graph::names

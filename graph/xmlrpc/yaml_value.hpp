#pragma once
// Turns the value text of a private-parameter argument (_name:=TEXT) into the
// XML-RPC value that setParam stores. Pure; any thread; no blocking.
//
// The text is read as YAML and its first document converted; plain scalars resolve by
// the YAML core schema. Decisions beyond the plain cases:
// - integers of any size keep their low 32 bits (computed exactly, so
//   18446744073709551617 gives 1 like 4294967297 does); as a mapping key an integer
//   is written in decimal when it fits 64 bits and as written otherwise;
// - .inf / .nan give the special Double values; a decimal real whose magnitude does
//   not fit a double fails with "Failed to parse float";
// - explicit tags: !!str, !!int, !!float, !!bool, !!null, !!seq and !!map force
//   that kind (a text that does not read as the tagged kind fails with
//   "Bad value provided", !!float with "Failed to parse float"); any other tag fails
//   with "Bad value provided";
// - a mapping that repeats a key keeps the last value;
// - anchors are allowed, aliases are not.

#include <string_view>

#include "graph/error/error.hpp"
#include "graph/xmlrpc/value.hpp"

namespace graph::xmlrpc {

// Failure texts. The error's text (kind bad_parameter_value) is kBadYaml followed by
// one of the reasons, or by the value text itself for a syntax error or a text with
// no document.
inline constexpr std::string_view kBadYaml = "Bad YAML data provided: ";
inline constexpr std::string_view kYamlAlias = "Alias is not supported";
inline constexpr std::string_view kYamlNull = "Illegal null value";
inline constexpr std::string_view kYamlBadValue = "Bad value provided";
inline constexpr std::string_view kYamlBadFloat = "Failed to parse float";
inline constexpr std::string_view kYamlKeyNotText = "Hash keys need to be strings";

Result<Value> yaml_to_value(std::string_view text);

}  // namespace graph::xmlrpc

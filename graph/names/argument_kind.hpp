#pragma once
// What a command-line argument means to the client library, told from its
// beginning alone. Every argument is still an ordinary argument for the
// application as well; this only says what the library takes from it.

#include <array>
#include <string_view>

namespace graph::names {

// The special-setting prefixes that the library reads (see settings.hpp).
inline constexpr std::string_view kMasterPrefix = "__master:=";
inline constexpr std::string_view kHostNamePrefix = "__hostname:=";
inline constexpr std::string_view kIpPrefix = "__ip:=";
inline constexpr std::string_view kNamespacePrefix = "__ns:=";
inline constexpr std::string_view kNodeNamePrefix = "__name:=";
inline constexpr std::array<std::string_view, 5> kSpecialPrefixes = {kMasterPrefix, kHostNamePrefix, kIpPrefix,
                                                                     kNamespacePrefix, kNodeNamePrefix};

// The separator of remappings and private parameters.
inline constexpr std::string_view kAssign = ":=";

enum class ArgumentKind {
  special_setting,    // begins with one of kSpecialPrefixes
  ignored,            // any other "__..." argument, or "_..." without ":="
  private_parameter,  // a single "_" in front and ":=" somewhere: _rate:=5
  remapping,          // no "_" in front and exactly one ":=": chatter:=news, x:=, :=
  other,              // anything else; only the application may care
};

// Classifies one argument (never the program path). Pure; any thread.
ArgumentKind classify_argument(std::string_view argument) noexcept;

}  // namespace graph::names

#pragma once
// The node's settings as the user gives them: from the special arguments first,
// then the ROS environment variables, then the defaults. Read once, at node
// initialisation, and never changed afterwards.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "graph/error/error.hpp"

namespace graph::names {

inline constexpr std::string_view kMasterUriVariable = "ROS_MASTER_URI";
inline constexpr std::string_view kHostNameVariable = "ROS_HOSTNAME";
inline constexpr std::string_view kIpVariable = "ROS_IP";
inline constexpr std::string_view kNamespaceVariable = "ROS_NAMESPACE";

inline constexpr std::string_view kDefaultMasterUri = "http://localhost:11311/";

// Start of the error text when the host name must come from the system and the
// system cannot tell it; ": " and the system's own error follow.
inline constexpr std::string_view kHostNameUnavailableText = "Unable to retrieve hostname from the system.";

// Every value is verbatim: nothing here is validated, and each may be empty.
struct Settings {
  std::string master_uri;      // __master:=, ROS_MASTER_URI, kDefaultMasterUri
  std::string host_name;       // __hostname:=, __ip:=, ROS_HOSTNAME, ROS_IP, the system's
  std::string namespace_text;  // __ns:=, ROS_NAMESPACE, "" (not yet normalised)
  std::string node_name;       // __name:=, the name given to initialisation
};

// What the settings are read from besides the arguments; tests pass tables.
struct SettingsSources {
  // One environment variable; nullopt when it is missing or not valid Unicode.
  // A variable set to the empty text is set.
  std::function<std::optional<std::string>(std::string_view name)> environment;
  // The machine's host name without a domain part, or the system's error. Called
  // only when neither an argument nor a variable gives the host name.
  std::function<Result<std::string>()> system_host_name;
};

// The process's real environment and host name (graph/os).
SettingsSources system_settings_sources();

// Reads the settings. `argument_list` is the whole list, entry 0 the program path,
// which is never looked at. For each special prefix the first argument that begins
// with it counts and later ones are ignored; its value is the rest after the prefix,
// with every repetition of the prefix at its start removed as well. The host name
// takes "__hostname:=" before "__ip:=" whatever their order, and ROS_HOSTNAME before
// ROS_IP. A variable that is not valid UTF-8 counts as not set (whatever the
// source promised). A host name from the system has invalid UTF-8 replaced by U+FFFD.
//
// Fails only when the host name must come from the system and the system fails:
// ErrorKind::io with kHostNameUnavailableText, ": " and the system's error text. The
// caller makes the fatal stop with that text. Calls into `sources` on the calling
// thread and blocks only as long as they do.
Result<Settings> read_settings(std::span<const std::string> argument_list, std::string_view default_node_name,
                               const SettingsSources& sources);

}  // namespace graph::names

#include "graph/names/settings.hpp"

#include "graph/names/argument_kind.hpp"
#include "graph/os/platform.hpp"
#include "graph/util/concat.hpp"
#include "graph/util/utf8.hpp"

namespace graph::names {

namespace {

// The value of the first argument after the program path that begins with
// `prefix`, with repeated prefixes at its start removed ("__name:=__name:=x" is x).
std::optional<std::string> special_argument(std::span<const std::string> argument_list, std::string_view prefix) {
  for (std::size_t i = 1; i < argument_list.size(); ++i) {
    std::string_view value = argument_list[i];
    if (!value.starts_with(prefix)) continue;
    while (value.starts_with(prefix)) value.remove_prefix(prefix.size());
    return std::string(value);
  }
  return std::nullopt;
}

// A variable that is not valid UTF-8 counts as not set, whatever the source.
std::optional<std::string> variable(const SettingsSources& sources, std::string_view name) {
  auto value = sources.environment(name);
  if (value && util::utf8_error(*value)) return std::nullopt;
  return value;
}

}  // namespace

SettingsSources system_settings_sources() {
  return SettingsSources{
      .environment = [](std::string_view name) { return os::env(name); },
      .system_host_name = [] { return os::host_name(); },
  };
}

Result<Settings> read_settings(std::span<const std::string> argument_list, std::string_view default_node_name,
                               const SettingsSources& sources) {
  const auto setting = [&](std::string_view prefix, std::string_view name) {
    if (auto value = special_argument(argument_list, prefix)) return value;
    return variable(sources, name);
  };

  Settings settings;
  settings.master_uri = setting(kMasterPrefix, kMasterUriVariable).value_or(std::string(kDefaultMasterUri));
  settings.namespace_text = setting(kNamespacePrefix, kNamespaceVariable).value_or(std::string());
  settings.node_name = special_argument(argument_list, kNodeNamePrefix).value_or(std::string(default_node_name));

  // Arguments of both forms come before either variable.
  std::optional<std::string> host = special_argument(argument_list, kHostNamePrefix);
  if (!host) host = special_argument(argument_list, kIpPrefix);
  if (!host) host = variable(sources, kHostNameVariable);
  if (!host) host = variable(sources, kIpVariable);
  if (host) {
    settings.host_name = std::move(*host);
  } else {
    auto system = sources.system_host_name();
    if (!system) {
      return fail(ErrorKind::io, util::concat(kHostNameUnavailableText, ": ", system.error().chain()));
    }
    settings.host_name = util::utf8_lossy(*system);
  }
  return settings;
}

}  // namespace graph::names

/*
 * Decides which shell commands a page may call and which addresses the link opener accepts, by
 * exact or prefix string matching.
 */
#include "shell_permissions.h"

#include <array>

namespace torvel {

namespace {

constexpr std::array<std::string_view, 4> kAllowedShellCommands = {
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:app|version",
    "plugin:opener|open_url",
};

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

bool is_shell_command(std::string_view name) { return starts_with(name, "plugin:"); }

bool shell_command_allowed(std::string_view name, std::string_view window_label, bool own_origin) {
  // Origin, then window label, then an exact name in the four-entry list; all three must pass.
  if (!own_origin) return false;
  if (window_label != "main" && window_label != "panel") return false;
  for (auto allowed : kAllowedShellCommands) {
    if (allowed == name) return true;
  }
  return false;
}

bool opener_scope_allows(std::string_view url) {
  for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"}) {
    if (starts_with(url, prefix)) return true;
  }
  return false;
}

}  // namespace torvel

#pragma once
// Which of the shell's own commands ("plugin:...") a page may call. Only the program's windows "main"
// and "panel" showing the stored document may call any, and only those the program provides.

#include <string_view>

namespace torvel {

bool is_shell_command(std::string_view name);

// Whether a page may call the shell command `name`: the window's label and whether it shows a page of
// the program's own origin decide.
bool shell_command_allowed(std::string_view name, std::string_view window_label, bool own_origin);

// The link opener's address scope: "mailto:*", "tel:*", "http://*", "https://*".
bool opener_scope_allows(std::string_view url);

}  // namespace torvel

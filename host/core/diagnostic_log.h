#pragma once
// The host's diagnostic log: silent unless TORVEL_LOG is set in the environment (to any value), then
// written to standard error. Used for failures that must never reach the user, such as an address the
// system could not open.

#include <string_view>

namespace torvel {

void log_error(std::string_view message);

}  // namespace torvel

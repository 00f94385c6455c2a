#pragma once
// "set_hidden" and "is_hidden": the process-wide flag that keeps every window out of screen capture.

#include "command_table.h"
#include "host_interfaces.h"

namespace torvel {

void register_capture_exclusion_commands(CommandTable& table, HiddenFlag& flag, WindowRegistry& windows);

}  // namespace torvel

#pragma once
// "capture_exclusion_supported": whether this system can keep the program's windows out of other
// programs' screen captures. X11 and Wayland cannot; the page uses the answer so that it never promises
// an exclusion that does not happen. The flag of "set_hidden" is kept and reported either way.

#include "command_table.h"
#include "host_interfaces.h"

namespace torvel {

void register_capture_support_command(CommandTable& table, const CaptureExclusion& exclusion);

}  // namespace torvel

#pragma once
// "detect_active_meetings": the display names of the meeting programs running now, sorted, each once.

#include <functional>
#include <string>
#include <vector>

#include "command_table.h"

namespace torvel::meetings {

// Gives the meeting programs found; never fails (an unreadable process list gives none).
using MeetingDetector = std::function<std::vector<std::string>()>;

// The detector of this platform: /proc on Linux.
MeetingDetector platform_meeting_detector();

void register_meeting_commands(CommandTable& table, MeetingDetector detect);

}  // namespace torvel::meetings

/*
 * Builds the Windows meeting detector: each call uses tasklist's CSV when it lists processes,
 * falls back to a Toolhelp32 snapshot, and otherwise reports no meetings.
 */
#include "meetings/core/meeting_commands.h"
#include "meetings/core/meeting_programs.h"
#include "windows_processes.h"

namespace torvel::meetings {

MeetingDetector platform_meeting_detector() {
  return [] {
    auto output = tasklist_output();
    if (output && tasklist_lists_processes(*output)) return meetings_in_tasklist_output(*output);
    if (auto names = toolhelp_image_names()) return meetings_among_image_names(*names);
    return std::vector<std::string>{};
  };
}

}  // namespace torvel::meetings

/*
 * The Linux detector: each call rereads /proc and matches process names against the known meeting
 * programs.
 */
#include "meetings/core/meeting_commands.h"
#include "meetings/core/meeting_programs.h"
#include "proc_processes.h"

namespace torvel::meetings {

MeetingDetector platform_meeting_detector() {
  return [] { return meetings_among_processes(list_process_names()); };
}

}  // namespace torvel::meetings

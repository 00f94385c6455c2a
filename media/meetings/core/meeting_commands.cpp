/*
 * Registers the detect_active_meetings command, which runs the given detector on the blocking pool
 * and returns the found names sorted, each once.
 */
#include "meeting_commands.h"

#include "meeting_programs.h"

namespace torvel::meetings {

void register_meeting_commands(CommandTable& table, MeetingDetector detect) {
  table.add({"detect_active_meetings", {}, RunsOn::BlockingPool,
             [detect = std::move(detect)](const CommandArgs&, const CallContext&) {
               return CommandResult::success(sorted_unique(detect()));
             }});
}

}  // namespace torvel::meetings

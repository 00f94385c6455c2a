/*
 * Registers the argument-less "capture_exclusion_supported" command, which runs on the main thread
 * and answers with exclusion.supported(); the handler keeps a reference, so `exclusion` must
 * outlive the table.
 */
#include "capture_support_command.h"

namespace torvel {

void register_capture_support_command(CommandTable& table, const CaptureExclusion& exclusion) {
  table.add({"capture_exclusion_supported", {}, RunsOn::MainThread,
             [&exclusion](const CommandArgs&, const CallContext&) {
               return CommandResult::success(exclusion.supported());
             }});
}

}  // namespace torvel

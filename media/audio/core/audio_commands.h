#pragma once
// "list_audio_devices", "audio_setup", "start_audio_capture", "start_system_audio", "stop_audio_capture".

#include "audio_captures.h"
#include "command_table.h"

namespace torvel {

void register_audio_commands(CommandTable& table, AudioCaptures& captures);

}  // namespace torvel

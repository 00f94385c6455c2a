/*
 * Adds five commands to the table, each a lambda that holds `captures` by reference, so the
 * AudioCaptures must outlive every call the table dispatches. The two listings and the two starts
 * run on the blocking pool and wait there for the audio layer. Stop runs on a worker, because it
 * only raises stop signals. Failures from a start reach the caller as their error text.
 */
#include "audio_commands.h"

namespace torvel {

void register_audio_commands(CommandTable& table, AudioCaptures& captures) {
  // Enumeration and starting a stream may block: they run on the blocking pool, never on the dispatcher.
  table.add({"list_audio_devices", {}, RunsOn::BlockingPool, [&captures](const CommandArgs&, const CallContext&) {
               return CommandResult::success(to_json(captures.list_devices()));
             }});
  table.add({"audio_setup", {}, RunsOn::BlockingPool, [&captures](const CommandArgs&, const CallContext&) {
               return CommandResult::success(to_json(captures.setup()));
             }});
  table.add({"start_audio_capture",
             {{"deviceName", ArgType::Text, false}, {"source", ArgType::Text, false}},
             RunsOn::BlockingPool,
             [&captures](const CommandArgs& args, const CallContext&) {
               // Without a "source" argument the capture is registered as "mic", and the success
               // text names that source.
               const std::string source = args.text("source").value_or("mic");
               // An absent "deviceName" goes through as no value, which selects the default
               // microphone.
               auto outcome = captures.start_microphone(args.text("deviceName"), source);
               if (!outcome.ok) return CommandResult::failure(outcome.error);
               return CommandResult::success("Recording " + source);
             }});
  table.add({"start_system_audio", {{"deviceName", ArgType::Text, false}}, RunsOn::BlockingPool,
             [&captures](const CommandArgs& args, const CallContext&) {
               auto outcome = captures.start_system(args.text("deviceName"));
               if (!outcome.ok) return CommandResult::failure(outcome.error);
               return CommandResult::success("Recording the call");
             }});
  table.add({"stop_audio_capture", {{"source", ArgType::Text, false}}, RunsOn::Worker,
             [&captures](const CommandArgs& args, const CallContext&) {
               // With no "source" every capture is ended. The reply says only whether any ended:
               // three stopped and one stopped give the same text.
               const std::size_t stopped = captures.stop(args.text("source"));
               return CommandResult::success(stopped > 0 ? "Stopped audio capture" : "No active audio capture");
             }});
}

}  // namespace torvel

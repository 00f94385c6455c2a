#include "capture_commands.h"

namespace torvel {

void register_capture_exclusion_commands(CommandTable& table, HiddenFlag& flag, WindowRegistry& windows) {
  table.add({"set_hidden", {{"hidden", ArgType::Boolean, true}}, RunsOn::MainThread,
             [&flag, &windows](const CommandArgs& args, const CallContext&) {
               const bool hidden = *args.boolean("hidden");
               // The flag first: a window created from now on takes the new value even if a change below fails.
               flag.set(hidden);
               for (const auto& label : windows.labels()) {
                 if (auto error = windows.request_capture_exclusion(label, hidden)) {
                   return CommandResult::failure(*error);
                 }
               }
               return CommandResult::success(hidden);
             }});
  table.add({"is_hidden", {}, RunsOn::MainThread,
             [&flag](const CommandArgs&, const CallContext&) { return CommandResult::success(flag.get()); }});
}

}  // namespace torvel

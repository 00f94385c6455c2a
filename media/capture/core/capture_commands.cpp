#include "capture_commands.h"

#include <thread>

namespace torvel::capture {

void HostWindowExclusion::set_all(bool excluded) {
  try {
    on_main_([this, excluded] {
      for (const auto& label : windows_.labels()) windows_.request_capture_exclusion(label, excluded);
    });
  } catch (...) {
    // Best effort: a window that cannot be changed stays as it is.
  }
}

namespace {

CommandResult to_command_result(Result<std::string> r) {
  if (!r.ok()) return CommandResult::failure(r.error());
  return CommandResult::success(std::move(r.value()));
}

}  // namespace

void register_picture_commands(CommandTable& table, ScreenLayer& layer, WindowExclusion& exclusion,
                               OwnWindows* own_windows, OwnWindowContent* content) {
  table.add({"capture_screen", {}, RunsOn::BlockingPool,
             [&layer, &exclusion, own_windows](const CommandArgs&, const CallContext&) {
               // The picture of the interview screen must not show the assistant over the problem.
               if (own_windows != nullptr && exclusion.flag()) {
                 return to_command_result(capture_screen_without(layer, *own_windows));
               }
               return to_command_result(capture_screen(layer));
             }});
  table.add({"capture_app_window", {}, RunsOn::BlockingPool,
             [&layer, &exclusion, content](const CommandArgs&, const CallContext&) {
               return to_command_result(capture_app_window(
                   layer, exclusion, [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }, content));
             }});
}

}  // namespace torvel::capture

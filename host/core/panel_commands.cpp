/*
 * Registers the three panel commands and builds what open_panel needs: a cleaned page path from
 * the session id, and the panel's window description. open_panel hands the path to PanelWindows,
 * which raises the existing panel or creates one. The handlers hold references to the panel and
 * the event sink, so both must outlive the table.
 */
#include "panel_commands.h"

namespace torvel {

std::string sanitise_session_id(std::string_view session_id) {
  std::string out;
  out.reserve(session_id.size());
  for (char c : session_id) {
    // Range checks rather than isalnum keep the result free of locale. For example, "ab/../c d"
    // becomes "abcd". An id with no kept character gives "", and the path is then just "panel/".
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') out.push_back(c);
  }
  return out;
}

std::string panel_page_path(std::string_view session_id) { return "panel/" + sanitise_session_id(session_id); }

WindowSpec panel_window_description(const std::string& page_path, const ScreenRect& place) {
  WindowSpec spec;
  spec.label = "panel";
  spec.page_path = page_path;
  spec.title = "Torvel answers";
  spec.width = kPanelWidth;
  spec.height = kPanelHeight;
  spec.position = std::make_pair(place.x, place.y);
  spec.min_width = 300;
  spec.min_height = 260;
  spec.keep_above = true;
  spec.all_workspaces = true;
  spec.share_process_with = "main";  // a second web process would cost some 80 MB
  return spec;
}

void register_panel_commands(CommandTable& table, PanelWindows& panel, EventSink& events) {
  table.add({"open_panel", {{"sessionId", ArgType::Text, true}}, RunsOn::Worker,
             [&panel, &events](const CommandArgs& args, const CallContext&) {
               auto outcome = panel.open_or_raise(panel_page_path(*args.text("sessionId")));
               // A shell error becomes the command's failure text, and no event is sent.
               if (auto* error = std::get_if<std::string>(&outcome)) return CommandResult::failure(*error);
               // Raising an open panel is silent: the page already knows it is open.
               if (std::get<PanelWindows::Opened>(outcome) == PanelWindows::Opened::Created) {
                 events.emit("panel-opened", nullptr);
               }
               return CommandResult::success();
             }});
  table.add({"close_panel", {}, RunsOn::Worker, [&panel](const CommandArgs&, const CallContext&) {
               if (auto error = panel.close()) return CommandResult::failure(*error);
               return CommandResult::success();
             }});
  table.add({"is_panel_open", {}, RunsOn::Worker, [&panel](const CommandArgs&, const CallContext&) {
               return CommandResult::success(panel.is_open());
             }});
}

}  // namespace torvel

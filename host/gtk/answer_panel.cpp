#include "answer_panel.h"

#include "main_thread.h"

namespace torvel {

namespace {

constexpr const char* kLabel = "panel";

}  // namespace

std::variant<PanelWindows::Opened, std::string> GtkAnswerPanel::open_or_raise(const std::string& page_path) {
  return call_on_main([this, page_path]() -> std::variant<Opened, std::string> {
    if (GtkWindow* open = shell_.find_window(kLabel)) {
      // Each step is best effort; gtk_window_present both shows and focuses.
      gtk_window_deiconify(open);
      gtk_widget_show(GTK_WIDGET(open));
      gtk_window_present(open);
      return Opened::Raised;
    }
    WindowSpec spec;
    spec.label = kLabel;
    spec.page_path = page_path;
    spec.title = "Torvel answers";
    spec.width = 400;
    spec.height = 560;
    spec.min_width = 300;
    spec.min_height = 260;
    spec.keep_above = true;
    spec.all_workspaces = true;
    spec.share_process_with = "main";  // a second web process would cost some 80 MB
    // The destroy signal fires once per window, whatever destroyed it: close_panel, the title bar's
    // close button or the system.
    spec.on_destroyed = [events = &events_] { events->emit("panel-closed", nullptr); };
    if (auto error = shell_.create_window(std::move(spec))) return *error;
    return Opened::Created;
  });
}

std::optional<std::string> GtkAnswerPanel::close() {
  return call_on_main([this] { return shell_.destroy_window(kLabel); });
}

bool GtkAnswerPanel::is_open() {
  return call_on_main([this] { return shell_.has_window(kLabel); });
}

}  // namespace torvel

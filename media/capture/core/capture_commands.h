#pragma once
// "capture_screen" and "capture_app_window" in the command table. Both run on the pool for blocking work.

#include <functional>

#include "capture_service.h"
#include "command_table.h"
#include "host_interfaces.h"

namespace torvel::capture {

// Capture exclusion over the host's windows. Window changes run through `on_main`, which runs a task on
// the thread that owns the windows and waits for it.
class HostWindowExclusion final : public WindowExclusion {
 public:
  using MainRunner = std::function<void(std::function<void()>)>;
  HostWindowExclusion(const HiddenFlag& flag, WindowRegistry& windows, MainRunner on_main)
      : flag_(flag), windows_(windows), on_main_(std::move(on_main)) {}

  bool flag() const override { return flag_.get(); }
  void set_all(bool excluded) override;

 private:
  const HiddenFlag& flag_;
  WindowRegistry& windows_;
  MainRunner on_main_;
};

// `own_windows`: where the system cannot keep windows out of captures, the program's windows are hidden
// for "capture_screen" while the exclusion flag is on; null where the system keeps them out itself.
// `content`: the program's own drawing of its windows for "capture_app_window"; null where only the
// screen can be read.
void register_picture_commands(CommandTable& table, ScreenLayer& layer, WindowExclusion& exclusion,
                               OwnWindows* own_windows, OwnWindowContent* content = nullptr);

}  // namespace torvel::capture

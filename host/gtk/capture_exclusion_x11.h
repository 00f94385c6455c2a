#pragma once
// X11 (and Wayland) give an application no way to keep its window out of other programs' captures. The
// flag is still kept and reported; the windows stay capturable and the page is told so.

#include "core/host_interfaces.h"

namespace torvel {

class NoCaptureExclusion final : public CaptureExclusion {
 public:
  bool supported() const override { return false; }
  void apply(void*, bool) override {}
};

}  // namespace torvel

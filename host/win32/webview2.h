#pragma once
// WebView2 as the program's web view on Windows, through our own declarations of the few COM interfaces
// it uses (webview2.cpp), written from Microsoft's reference: the order of each interface's methods from
// its reference page, and each interface id from the published API reference. An interface whose id was
// not found documented is left out, and what needs it is reported as missing, never guessed.
//
// The runtime is found the documented way (the Evergreen runtime's version in the registry) and started
// through WebView2Loader.dll beside torvel.exe (the SDK's loader, which the SDK licence lets programs
// ship).

#include <optional>
#include <string>
#include <vector>

#include "web_view.h"

namespace torvel {

// The version of the installed WebView2 Runtime, none when none is installed: the per-machine install
// (for 64-bit Windows under WOW6432Node, else the plain key) or the per-user one.
std::optional<std::string> installed_webview2_runtime();

// The WebView2 interfaces the shell needs whose ids were not found in the documentation this build was
// written from; while any is missing, a WebView2 web view cannot carry the program's page.
const std::vector<std::string>& webview2_interfaces_left_out();

class WebView2Views final : public WebViewMaker {
 public:
  WebView2Views() = default;
  ~WebView2Views() override;

  // Starts the WebView2 environment on the first call (every view shares it), then a controller in
  // `parent`. Requires the main thread in a single-threaded COM apartment.
  void create(HWND parent, const WebViewSettings& settings, WebViewEvents events, Done done) override;

 private:
  struct Environment;
  Environment* environment_ = nullptr;
};

}  // namespace torvel

// What of WebView2 runs under Wine: finding the installed runtime the documented way, and the reasons a
// WebView2 web view cannot be made (no runtime, no loader beside the program). The runtime itself does
// not run under Wine.

#include <windows.h>

#include <gtest/gtest.h>

#include "webview2.h"

namespace torvel {
namespace {

constexpr wchar_t kUserKey[] = L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// The per-user runtime's version record, set for one test and removed after it.
class RuntimeRecord {
 public:
  explicit RuntimeRecord(const wchar_t* version) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kUserKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, L"pv", 0, REG_SZ, reinterpret_cast<const BYTE*>(version),
                   static_cast<DWORD>((wcslen(version) + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  ~RuntimeRecord() { RegDeleteKeyW(HKEY_CURRENT_USER, kUserKey); }
};

std::string creation_error(WebView2Views& views) {
  std::string error = "(no answer)";
  views.create(nullptr, WebViewSettings{}, WebViewEvents{}, [&error](std::unique_ptr<WebView> view, std::string text) {
    EXPECT_EQ(view, nullptr);
    error = text;
  });
  return error;
}

TEST(WebView2Runtime, FoundByItsVersionRecordAndMissingWhenRemoved) {
  ASSERT_FALSE(installed_webview2_runtime()) << "Wine has no WebView2 runtime of its own";
  {
    RuntimeRecord record(L"120.0.2210.91");
    EXPECT_EQ(installed_webview2_runtime(), "120.0.2210.91");
  }
  {
    RuntimeRecord removed(L"0.0.0.0");  // what the updater leaves behind an uninstalled runtime
    EXPECT_FALSE(installed_webview2_runtime());
  }
  EXPECT_FALSE(installed_webview2_runtime());
}

TEST(WebView2Runtime, AWebViewThatCannotStartSaysWhy) {
  {
    WebView2Views views;
    EXPECT_EQ(creation_error(views),
              "The Microsoft Edge WebView2 Runtime is not installed. Install it and start the program again.");
  }
  RuntimeRecord record(L"120.0.2210.91");
  WebView2Views views;
  const std::string error = creation_error(views);
  EXPECT_EQ(error.rfind("WebView2Loader.dll is missing beside torvel.exe (", 0), 0u) << error;
  // Every later view hears the same reason.
  EXPECT_EQ(creation_error(views), error);
}

}  // namespace
}  // namespace torvel

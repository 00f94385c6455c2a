#include "webview2.h"

#include <objbase.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <utility>

#include "wide_text.h"

namespace torvel {

namespace {

// ---------------------------------------------------------------------------------------------------------
// Our declarations of the WebView2 interfaces used here. Method order: Microsoft's WebView2 Win32 reference
// (ICoreWebView2Environment; ICoreWebView2Controller as its first release documented it in declaration
// order, when it was ICoreWebView2Host). Interface ids: the published API reference of the WebView2 COM
// bindings. Only what is called is declared; later methods of an interface are left out.

// {4E8A3389-C9D8-4BD2-B6B5-124FEE6CC14D}
constexpr GUID kEnvironmentCompletedHandlerId = {
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};

struct ICoreWebView2Environment : IUnknown {
  // The first two are declared for their places only: this build makes no controller (see
  // webview2_interfaces_left_out).
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(HWND parent, IUnknown* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                              LPCWSTR headers, IUnknown** response) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) = 0;
};

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, ICoreWebView2Environment* created) = 0;
};

// CreateCoreWebView2EnvironmentWithOptions, exported by WebView2Loader.dll. The options may be null.
using CreateEnvironment = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, PCWSTR user_data_folder, IUnknown* options,
                                                   ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done);

// ---------------------------------------------------------------------------------------------------------

class EnvironmentCompleted final : public ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler {
 public:
  explicit EnvironmentCompleted(std::function<void(HRESULT, ICoreWebView2Environment*)> done)
      : done_(std::move(done)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, kEnvironmentCompletedHandlerId)) {
      AddRef();
      *out = static_cast<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, ICoreWebView2Environment* created) override {
    if (done_) std::exchange(done_, nullptr)(error, created);
    return S_OK;
  }

 private:
  std::atomic<ULONG> references_{1};
  std::function<void(HRESULT, ICoreWebView2Environment*)> done_;
};

std::string hresult_text(HRESULT result) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
  return code;
}

// The folder of torvel.exe, with a trailing backslash.
std::wstring program_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return path.substr(0, path.find_last_of(L'\\') + 1);
}

std::optional<std::string> registry_text(HKEY root, const wchar_t* key, const wchar_t* value) {
  DWORD size = 0;
  if (RegGetValueW(root, key, value, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS || size == 0) {
    return std::nullopt;
  }
  std::wstring text(size / sizeof(wchar_t), L'\0');
  if (RegGetValueW(root, key, value, RRF_RT_REG_SZ, nullptr, text.data(), &size) != ERROR_SUCCESS) return std::nullopt;
  text.resize(wcsnlen(text.c_str(), text.size()));
  return narrow(text);
}

}  // namespace

std::optional<std::string> installed_webview2_runtime() {
  // The Evergreen WebView2 Runtime's client key of Microsoft's updater, value "pv": an empty value or
  // 0.0.0.0 means the runtime was removed.
  static constexpr const wchar_t* kMachineKeys[] = {
      L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
      L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
  };
  static constexpr const wchar_t* kUserKey =
      L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
  auto usable = [](const std::optional<std::string>& version) {
    return version && !version->empty() && *version != "0.0.0.0";
  };
  for (const wchar_t* key : kMachineKeys) {
    if (auto version = registry_text(HKEY_LOCAL_MACHINE, key, L"pv"); usable(version)) return version;
  }
  if (auto version = registry_text(HKEY_CURRENT_USER, kUserKey, L"pv"); usable(version)) return version;
  return std::nullopt;
}

const std::vector<std::string>& webview2_interfaces_left_out() {
  // Receiving the page's messages, serving the program's own document under its scheme, hearing of a new
  // document and refusing new windows: each needs an event handler (or an options object) that the
  // runtime may ask for by its interface id.
  static const std::vector<std::string> left_out = {
      "ICoreWebView2WebMessageReceivedEventHandler", "ICoreWebView2WebResourceRequestedEventHandler",
      "ICoreWebView2ContentLoadingEventHandler",     "ICoreWebView2NewWindowRequestedEventHandler",
      "ICoreWebView2EnvironmentOptions4",           "ICoreWebView2CustomSchemeRegistration",
  };
  return left_out;
}

struct WebView2Views::Environment {
  enum class State { Starting, Ready, Failed };
  State state = State::Starting;
  ICoreWebView2Environment* environment = nullptr;
  std::string error;
  std::vector<Done> waiting;
  HMODULE loader = nullptr;

  ~Environment() {
    if (environment != nullptr) environment->Release();
    // The loader stays: the runtime may still call into it while it shuts down.
  }

  void fail(std::string text) {
    state = State::Failed;
    error = std::move(text);
    finish();
  }

  // Every view asked for so far gets its answer.
  void finish() {
    auto done = std::move(waiting);
    waiting.clear();
    for (auto& d : done) answer(d);
  }

  void answer(const Done& done) const {
    if (state == State::Failed) {
      done(nullptr, error);
      return;
    }
    // The environment is up; the page needs the interfaces left out.
    std::string names;
    for (const auto& name : webview2_interfaces_left_out()) names += (names.empty() ? "" : ", ") + name;
    LPWSTR version = nullptr;
    std::string runtime = "WebView2";
    if (SUCCEEDED(environment->get_BrowserVersionString(&version)) && version != nullptr) {
      runtime += " " + narrow(version);
      CoTaskMemFree(version);
    }
    done(nullptr, runtime + " started, but this build cannot show the program's page with it: the ids of " +
                      names + " were not found in the documentation it was written from.");
  }

  void start(const std::wstring& data_folder) {
    if (!installed_webview2_runtime()) {
      fail("The Microsoft Edge WebView2 Runtime is not installed. Install it and start the program again.");
      return;
    }
    // Only the loader beside the program is taken, never one found through the search path.
    const std::wstring path = program_folder() + L"WebView2Loader.dll";
    loader = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (loader == nullptr) {
      fail("WebView2Loader.dll is missing beside torvel.exe (" + narrow(path) + ").");
      return;
    }
    auto create = reinterpret_cast<CreateEnvironment>(
        reinterpret_cast<void*>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
    if (create == nullptr) {
      fail("WebView2Loader.dll beside torvel.exe has no CreateCoreWebView2EnvironmentWithOptions.");
      return;
    }
    auto* completed = new EnvironmentCompleted([this](HRESULT result, ICoreWebView2Environment* created) {
      if (FAILED(result) || created == nullptr) {
        fail("WebView2 could not start (" + hresult_text(result) + ").");
        return;
      }
      created->AddRef();
      environment = created;
      state = State::Ready;
      finish();
    });
    const HRESULT result =
        create(nullptr, data_folder.empty() ? nullptr : data_folder.c_str(), nullptr, completed);
    completed->Release();
    if (FAILED(result) && state == State::Starting) fail("WebView2 could not start (" + hresult_text(result) + ").");
  }
};

WebView2Views::~WebView2Views() { delete environment_; }

void WebView2Views::create(HWND, const WebViewSettings& settings, WebViewEvents, Done done) {
  if (environment_ == nullptr) {
    environment_ = new Environment;
    environment_->waiting.push_back(std::move(done));
    environment_->start(settings.data_folder);
    return;
  }
  if (environment_->state == Environment::State::Starting) {
    environment_->waiting.push_back(std::move(done));
    return;
  }
  environment_->answer(done);
}

}  // namespace torvel

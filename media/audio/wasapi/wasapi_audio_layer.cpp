/*
 * Gives the audio layer WASAPI devices and capture streams. It lists active capture endpoints,
 * then render endpoints, and reports a device's shared-mode mix format as its configuration. It
 * opens event-driven shared-mode capture streams, using loopback for render endpoints. Each public
 * call enters COM for its own duration and creates a fresh enumerator, and open_client resolves an
 * id from the listing again, so a vanished device surfaces as "not available". A built stream does
 * nothing until start(), which begins a worker thread that drains packets into the data callback
 * until destruction or the first failure. HRESULTs are mapped to the shared audio_layer_text
 * messages, with device loss and service loss told apart.
 */
#include "wasapi_audio_layer.h"

#include <windows.h>
// The property keys and format GUIDs used here are defined in this file (no import library has them all).
#include <initguid.h>
#include <audioclient.h>
#include <audiopolicy.h>
#include <functiondiscoverykeys_devpkey.h>
#include <mmdeviceapi.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

namespace torvel {

namespace {

// Device buffers of about 20 ms, like the other backends: chunks leave at half a second plus at most one
// buffer. In 100-nanosecond units.
constexpr REFERENCE_TIME kBufferDuration = 20 * 10000;
// The capture thread also looks for data this often when no event comes (a device that was removed
// signals nothing; its next call reports the loss).
constexpr DWORD kPollMs = 100;

// Owns one reference to a COM object.
template <class T>
class ComRef {
 public:
  ComRef() = default;
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  // Moving transfers the one reference and leaves the source empty, so only one Release follows.
  ComRef(ComRef&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  ComRef& operator=(ComRef&& other) noexcept {
    if (this != &other) {
      reset();
      p_ = other.p_;
      other.p_ = nullptr;
    }
    return *this;
  }
  ~ComRef() { reset(); }
  void reset() {
    if (p_ != nullptr) p_->Release();
    p_ = nullptr;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  // The held reference is released before its address is handed out, so reusing a ComRef as an out
  // parameter does not leak the old object.
  T** put() {
    reset();
    return &p_;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// COM for the calling thread, in the multithreaded apartment, for as long as the object lives. A thread
// already in another apartment keeps it and may still use these objects.
class ComApartment {
 public:
  // A thread already in a single-threaded apartment fails here and must not call CoUninitialize.
  // S_FALSE, meaning already initialized, counts as success and is balanced by the destructor.
  ComApartment() : initialized_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
  ~ComApartment() {
    if (initialized_) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  bool initialized_;
};

// The length -1 makes the measured size include the terminator, so a size of 1 means an empty text
// and 0 means failure; both give an empty string.
std::string to_utf8(const wchar_t* text) {
  if (text == nullptr) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string out(static_cast<size_t>(size - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring to_wide(const std::string& text) {
  int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  if (size <= 1) return {};
  std::wstring out(static_cast<size_t>(size - 1), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), size);
  return out;
}

// Yields the system message with trailing newlines, spaces and periods trimmed, followed by the
// hex code in parentheses. When there is no text, it yields just the code, for example
// "0x88890004".
std::string hresult_text(HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  wchar_t* message = nullptr;
  DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::string text;
  if (length > 0 && message != nullptr) {
    text = to_utf8(message);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
      text.pop_back();
    }
  }
  if (message != nullptr) LocalFree(message);
  // These overrides replace any system text for the three WASAPI codes.
  switch (hr) {  // WASAPI's own codes have no system text
    case AUDCLNT_E_WRONG_ENDPOINT_TYPE: text = "wrong endpoint type"; break;
    case AUDCLNT_E_SERVICE_NOT_RUNNING: text = "the Windows audio service is not running"; break;
    case AUDCLNT_E_DEVICE_IN_USE: text = "the device is in use in exclusive mode"; break;
    default: break;
  }
  return text.empty() ? std::string(code) : text + " (" + code + ")";
}

// A missing device and an invalidated device are treated the same, as loss of the device.
bool device_gone(HRESULT hr) {
  return hr == AUDCLNT_E_DEVICE_INVALIDATED || hr == HRESULT_FROM_WIN32(ERROR_NOT_FOUND) || hr == E_NOTFOUND;
}

// The failure text a start passes to the page for an HRESULT of opening a device.
std::string open_failure(HRESULT hr) {
  // The device-loss check comes first, so a vanished device reports kDeviceNotAvailable and never
  // falls to the backend-specific text.
  if (device_gone(hr)) return audio_layer_text::kDeviceNotAvailable;
  if (hr == AUDCLNT_E_UNSUPPORTED_FORMAT) return audio_layer_text::kStreamConfigNotSupported;
  if (hr == E_INVALIDARG) return audio_layer_text::kInvalidArgument;
  return audio_layer_text::backend_specific(hresult_text(hr));
}

std::optional<SampleFormat> sample_format(const WAVEFORMATEX& format) {
  WORD tag = format.wFormatTag;
  // SubFormat is read only when cbSize shows the extensible fields (22 bytes) are present. An
  // extensible format with any other subformat is unsupported.
  if (tag == WAVE_FORMAT_EXTENSIBLE && format.cbSize >= sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX)) {
    const auto& extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(format);
    if (IsEqualGUID(extensible.SubFormat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT)) {
      tag = WAVE_FORMAT_IEEE_FLOAT;
    } else if (IsEqualGUID(extensible.SubFormat, KSDATAFORMAT_SUBTYPE_PCM)) {
      tag = WAVE_FORMAT_PCM;
    } else {
      return std::nullopt;
    }
  }
  if (tag == WAVE_FORMAT_IEEE_FLOAT) {
    if (format.wBitsPerSample == 32) return SampleFormat::F32;
    if (format.wBitsPerSample == 64) return SampleFormat::F64;
  } else if (tag == WAVE_FORMAT_PCM) {
    // 24 valid bits in 32-bit containers are left-aligned: read as 32-bit samples they are right.
    if (format.wBitsPerSample == 8) return SampleFormat::U8;
    if (format.wBitsPerSample == 16) return SampleFormat::I16;
    if (format.wBitsPerSample == 32) return SampleFormat::I32;
  }
  return std::nullopt;
}

// The returned ComRef may be empty; callers must check hr before using it.
ComRef<IMMDeviceEnumerator> enumerator(HRESULT& hr) {
  ComRef<IMMDeviceEnumerator> e;
  hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator), e.put_void());
  return e;
}

std::optional<std::string> friendly_name(IMMDevice* device) {
  ComRef<IPropertyStore> store;
  // The name is optional: no property store, a failed read or a non-string value all give nullopt
  // rather than an error.
  if (FAILED(device->OpenPropertyStore(STGM_READ, store.put()))) return std::nullopt;
  PROPVARIANT value;
  PropVariantInit(&value);
  std::optional<std::string> name;
  // The PROPVARIANT is initialized before the read and cleared afterwards on both outcomes, so a
  // failed GetValue leaks nothing.
  if (SUCCEEDED(store->GetValue(PKEY_Device_FriendlyName, &value)) && value.vt == VT_LPWSTR) {
    name = to_utf8(value.pwszVal);
  }
  PropVariantClear(&value);
  return name;
}

std::optional<AudioEndpoint> describe(IMMDevice* device, EndpointKind kind) {
  wchar_t* id = nullptr;
  // A device whose id cannot be read is skipped by endpoints() and makes default_endpoint return
  // nullopt.
  if (FAILED(device->GetId(&id))) return std::nullopt;
  AudioEndpoint endpoint{to_utf8(id), kind, friendly_name(device)};
  CoTaskMemFree(id);
  return endpoint;
}

// The device with the backend's id, activated as an audio client.
HRESULT open_client(const AudioEndpoint& endpoint, ComRef<IAudioClient>& client) {
  HRESULT hr;
  auto devices = enumerator(hr);
  if (FAILED(hr)) return hr;
  ComRef<IMMDevice> device;
  // An id of our own enumeration that the system no longer knows is a device that went away.
  if (FAILED(devices->GetDevice(to_wide(endpoint.id).c_str(), device.put()))) return AUDCLNT_E_DEVICE_INVALIDATED;
  DWORD state = 0;
  // Only a successfully read state that is not active counts as gone; a failed GetState falls
  // through to Activate.
  if (SUCCEEDED(device->GetState(&state)) && state != DEVICE_STATE_ACTIVE) return AUDCLNT_E_DEVICE_INVALIDATED;
  return device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client.put_void());
}

// Frees the format GetMixFormat allocates on every return path of the calling function.
struct MixFormat {
  WAVEFORMATEX* format = nullptr;
  ~MixFormat() { CoTaskMemFree(format); }
};

class WasapiInputStream final : public AudioInputStream {
 public:
  // The stop event is manual-reset, so once set it stays signalled for every later wait. Failure
  // to create it is reported by start(), not here.
  WasapiInputStream(ComRef<IAudioClient> client, ComRef<IAudioCaptureClient> capture, HANDLE ready,
                    std::uint32_t channels, std::size_t bytes_per_sample, AudioDataCallback on_data,
                    AudioErrorCallback on_error)
      : client_(std::move(client)),
        capture_(std::move(capture)),
        ready_(ready),
        stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        channels_(channels),
        bytes_per_sample_(bytes_per_sample),
        on_data_(std::move(on_data)),
        on_error_(std::move(on_error)) {}

  // The thread is joined before anything is released, because run() and drain() use the client,
  // the callbacks and the handles through this. The client is stopped only if Start succeeded.
  ~WasapiInputStream() override {
    SetEvent(stop_);
    if (thread_.joinable()) thread_.join();
    if (started_) client_->Stop();
    capture_.reset();
    client_.reset();
    CloseHandle(stop_);
    CloseHandle(ready_);
  }

  // The client is started before the thread, so a failed Start leaves no thread and started_
  // false.
  std::optional<std::string> start() override {
    if (stop_ == nullptr) return audio_layer_text::backend_specific("cannot create an event");
    HRESULT hr = client_->Start();
    if (FAILED(hr)) return open_failure(hr);
    started_ = true;
    thread_ = std::thread([this] { run(); });
    return std::nullopt;
  }

 private:
  void run() {
    // The worker thread joins COM itself, because the apartment of the thread that built the
    // stream does not carry over.
    ComApartment com;
    const HANDLE events[] = {stop_, ready_};
    std::vector<unsigned char> silence;
    for (;;) {
      // Stop is listed first, so when both events are signalled the wait reports WAIT_OBJECT_0 and
      // the thread exits without draining. A 100 ms timeout still drains.
      DWORD woke = WaitForMultipleObjects(2, events, FALSE, kPollMs);
      if (woke == WAIT_OBJECT_0) return;
      HRESULT hr = drain(silence);
      if (FAILED(hr)) {
        fail(hr);
        return;
      }
    }
  }

  // Reads packets until none remain, returning GetNextPacketSize's success code. The callback
  // receives samples (frames times channels), not frames, and the data pointer is valid only until
  // ReleaseBuffer.
  HRESULT drain(std::vector<unsigned char>& silence) {
    for (;;) {
      UINT32 packet = 0;
      HRESULT hr = capture_->GetNextPacketSize(&packet);
      if (FAILED(hr) || packet == 0) return hr;
      BYTE* data = nullptr;
      UINT32 frames = 0;
      DWORD flags = 0;
      hr = capture_->GetBuffer(&data, &frames, &flags, nullptr, nullptr);
      if (FAILED(hr)) return hr;
      // AUDCLNT_S_BUFFER_EMPTY is a success code with no buffer to release, so the loop asks
      // again.
      if (hr == AUDCLNT_S_BUFFER_EMPTY) continue;
      const std::size_t samples = static_cast<std::size_t>(frames) * channels_;
      if (flags & AUDCLNT_BUFFERFLAGS_SILENT) {
        // The buffer's content is to be taken as silence, whatever it holds.
        silence.assign(samples * bytes_per_sample_, 0);
        on_data_(silence.data(), samples);
      } else {
        on_data_(data, samples);
      }
      hr = capture_->ReleaseBuffer(frames);
      if (FAILED(hr)) return hr;
    }
  }

  // The one failure of the stream: it delivers nothing more.
  void fail(HRESULT hr) {
    // Runs once per stream, since run() returns right after. Only a stopped audio service counts
    // as the server lost; every other failure is reported as device loss.
    if (hr == AUDCLNT_E_SERVICE_NOT_RUNNING) {
      on_error_(StreamFault::ServerLost, hresult_text(hr));
    } else if (device_gone(hr)) {
      on_error_(StreamFault::DeviceLost, audio_layer_text::kStreamDeviceGone);
    } else {
      on_error_(StreamFault::DeviceLost, audio_layer_text::backend_specific(hresult_text(hr)));
    }
  }

  ComRef<IAudioClient> client_;
  ComRef<IAudioCaptureClient> capture_;
  HANDLE ready_;
  HANDLE stop_;
  std::uint32_t channels_;
  std::size_t bytes_per_sample_;
  AudioDataCallback on_data_;
  AudioErrorCallback on_error_;
  bool started_ = false;
  std::thread thread_;
};

}  // namespace

std::optional<std::vector<AudioEndpoint>> WasapiAudioLayer::endpoints() {
  ComApartment com;
  HRESULT hr;
  auto devices = enumerator(hr);
  if (FAILED(hr)) return std::nullopt;
  std::vector<AudioEndpoint> out;
  // Capture endpoints are listed before render endpoints, and only active devices are included.
  for (auto [flow, kind] : {std::pair{eCapture, EndpointKind::Capture}, std::pair{eRender, EndpointKind::Render}}) {
    ComRef<IMMDeviceCollection> collection;
    // A failure to enumerate or count either direction discards the whole list, while one
    // unreadable item is skipped.
    if (FAILED(devices->EnumAudioEndpoints(flow, DEVICE_STATE_ACTIVE, collection.put()))) return std::nullopt;
    UINT count = 0;
    if (FAILED(collection->GetCount(&count))) return std::nullopt;
    for (UINT i = 0; i < count; ++i) {
      ComRef<IMMDevice> device;
      if (FAILED(collection->Item(i, device.put()))) continue;
      if (auto endpoint = describe(device.get(), kind)) out.push_back(std::move(*endpoint));
    }
  }
  return out;
}

std::optional<AudioEndpoint> WasapiAudioLayer::default_endpoint(EndpointKind kind) {
  ComApartment com;
  HRESULT hr;
  auto devices = enumerator(hr);
  if (FAILED(hr)) return std::nullopt;
  ComRef<IMMDevice> device;
  // eConsole: the device the user chose for everything but calls' own device setting.
  if (FAILED(devices->GetDefaultAudioEndpoint(kind == EndpointKind::Capture ? eCapture : eRender, eConsole,
                                              device.put()))) {
    return std::nullopt;
  }
  return describe(device.get(), kind);
}

LayerResult<StreamConfig> WasapiAudioLayer::default_config(const AudioEndpoint& device) {
  ComApartment com;
  ComRef<IAudioClient> client;
  HRESULT hr = open_client(device, client);
  // Failures to open or read the format use the same mapping as building a stream, so an unknown
  // id reports kDeviceNotAvailable.
  if (FAILED(hr)) return LayerResult<StreamConfig>::failure(open_failure(hr));
  MixFormat mix;
  hr = client->GetMixFormat(&mix.format);
  if (FAILED(hr)) return LayerResult<StreamConfig>::failure(open_failure(hr));
  auto format = sample_format(*mix.format);
  // A mix format that sample_format cannot map is reported as an unsupported stream type, not as
  // an open failure.
  if (!format) return LayerResult<StreamConfig>::failure(audio_layer_text::kStreamTypeNotSupported);
  return StreamConfig{static_cast<std::uint32_t>(mix.format->nSamplesPerSec), mix.format->nChannels, *format};
}

LayerResult<std::unique_ptr<AudioInputStream>> WasapiAudioLayer::build_input_stream(const AudioEndpoint& device,
                                                                                   const StreamConfig& config,
                                                                                   const std::string& label,
                                                                                   AudioDataCallback on_data,
                                                                                   AudioErrorCallback on_error) {
  using Result = LayerResult<std::unique_ptr<AudioInputStream>>;
  ComApartment com;
  ComRef<IAudioClient> client;
  HRESULT hr = open_client(device, client);
  if (FAILED(hr)) return Result::failure(open_failure(hr));
  MixFormat mix;
  hr = client->GetMixFormat(&mix.format);
  if (FAILED(hr)) return Result::failure(open_failure(hr));
  // Shared mode takes the device's mix format only; a request for anything else cannot be met.
  auto format = sample_format(*mix.format);
  // Every field must equal the mix format. For example, a device mixing at 48000 refuses a 44100
  // request with kStreamConfigNotSupported.
  if (!format || *format != config.format || mix.format->nSamplesPerSec != config.rate ||
      mix.format->nChannels != config.channels) {
    return Result::failure(audio_layer_text::kStreamConfigNotSupported);
  }

  // EVENTCALLBACK needs SetEventHandle before Start. LOOPBACK on a render endpoint captures what
  // it plays.
  DWORD flags = AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_NOPERSIST;
  if (device.kind == EndpointKind::Render) flags |= AUDCLNT_STREAMFLAGS_LOOPBACK;
  // In shared mode the periodicity must be 0, and the 200000 units are 20 ms.
  hr = client->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, kBufferDuration, 0, mix.format, nullptr);
  if (FAILED(hr)) return Result::failure(open_failure(hr));
  // The event is auto-reset, so each signal releases one wait and is consumed.
  HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (ready == nullptr) return Result::failure(audio_layer_text::backend_specific("cannot create an event"));
  hr = client->SetEventHandle(ready);
  ComRef<IAudioCaptureClient> capture;
  if (SUCCEEDED(hr)) hr = client->GetService(__uuidof(IAudioCaptureClient), capture.put_void());
  // Until the stream object exists, this function owns the ready event and closes it on failure;
  // afterwards the stream's destructor does.
  if (FAILED(hr)) {
    CloseHandle(ready);
    return Result::failure(open_failure(hr));
  }
  // The stream's name in the system's volume mixer; best effort.
  ComRef<IAudioSessionControl> session;
  if (SUCCEEDED(client->GetService(__uuidof(IAudioSessionControl), session.put_void()))) {
    session->SetDisplayName(to_wide(label).c_str(), nullptr);
  }
  // This counts the container's bytes, so 32-bit float and 32-bit PCM both give 4.
  const std::size_t bytes_per_sample = mix.format->wBitsPerSample / 8;
  return std::unique_ptr<AudioInputStream>(new WasapiInputStream(std::move(client), std::move(capture), ready,
                                                                 config.channels, bytes_per_sample, std::move(on_data),
                                                                 std::move(on_error)));
}

}  // namespace torvel

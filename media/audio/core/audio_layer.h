#pragma once
// What the capture code needs of the platform's audio system. The PulseAudio backend implements it
// (pulse/); a Windows backend would sit beside it. Nothing here names a platform type.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace torvel {

// Sample formats a device may deliver. Only I16, I32, U16 and F32 are captured; the others are named in
// the refusal.
enum class SampleFormat { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };
const char* sample_format_name(SampleFormat format);

// A recording device, or a playback device whose output is captured in loopback.
enum class EndpointKind { Capture, Render };

struct AudioEndpoint {
  std::string id;                   // the backend's own key for the device
  EndpointKind kind = EndpointKind::Capture;
  std::optional<std::string> name;  // display name; none when it cannot be read
};

struct StreamConfig {
  std::uint32_t rate = 0;
  std::uint32_t channels = 0;
  SampleFormat format = SampleFormat::F32;
};

// A value or the audio layer's failure text.
template <class T>
class LayerResult {
 public:
  LayerResult(T value) : v_(std::move(value)) {}
  static LayerResult failure(std::string text) { return LayerResult(Failure{std::move(text)}); }
  bool ok() const { return v_.index() == 0; }
  T& value() { return std::get<0>(v_); }
  const std::string& error() const { return std::get<1>(v_).text; }

 private:
  struct Failure {
    std::string text;
  };
  explicit LayerResult(Failure f) : v_(std::move(f)) {}
  std::variant<T, Failure> v_;
};

// Receives each device buffer: `count` interleaved samples of the stream's format.
using AudioDataCallback = std::function<void(const void* data, std::size_t count)>;
// Why a running stream stopped delivering sound. After any fault the stream delivers nothing more: a
// server never hands a stream over to another device behind the program's back.
enum class StreamFault {
  DeviceLost,  // the device was removed or suspended, or the server ended this one stream
  ServerLost,  // the connection to the sound server is gone; every stream of this program ended
};
// Receives the one failure of a running stream, with the layer's text.
using AudioErrorCallback = std::function<void(StreamFault fault, const std::string& text)>;

// A built input stream. Destroying it stops delivery; after the destructor returns no callback runs.
class AudioInputStream {
 public:
  virtual ~AudioInputStream() = default;
  // The failure text, or none once samples flow.
  virtual std::optional<std::string> start() = 0;
};

class AudioLayer {
 public:
  virtual ~AudioLayer() = default;
  // Every active device: recording devices, then playback devices. None when enumeration fails.
  virtual std::optional<std::vector<AudioEndpoint>> endpoints() = 0;
  virtual std::optional<AudioEndpoint> default_endpoint(EndpointKind kind) = 0;
  // The device's own configuration, as input for a recording device and as output for a playback device.
  virtual LayerResult<StreamConfig> default_config(const AudioEndpoint& device) = 0;
  // Whether build_input_stream delivers any rate it is asked for, resampled by the sound server through a
  // proper low-pass filter (a sound server does; a device opened directly does not).
  virtual bool resamples() const { return false; }
  // An input stream with the configuration's rate and channel count and the default buffer size; on a
  // playback device, a loopback capture of what it plays. `label` names the stream in the system's sound
  // settings.
  virtual LayerResult<std::unique_ptr<AudioInputStream>> build_input_stream(const AudioEndpoint& device,
                                                                             const StreamConfig& config,
                                                                             const std::string& label,
                                                                             AudioDataCallback on_data,
                                                                             AudioErrorCallback on_error) = 0;
};

// The audio layer's failure texts that a start passes on to the page unchanged.
namespace audio_layer_text {
inline constexpr const char* kDeviceNotAvailable =
    "The requested device is no longer available. For example, it has been unplugged.";
inline constexpr const char* kStreamTypeNotSupported = "The requested stream type is not supported by the device.";
inline constexpr const char* kStreamConfigNotSupported =
    "The requested stream configuration is not supported by the device.";
inline constexpr const char* kInvalidArgument =
    "The requested device does not support this capability (invalid argument)";
inline constexpr const char* kStreamDeviceGone = "the device associated with the stream is no longer available";
inline std::string backend_specific(const std::string& description) {
  return "A backend-specific error has occurred: " + description;
}
}  // namespace audio_layer_text

}  // namespace torvel

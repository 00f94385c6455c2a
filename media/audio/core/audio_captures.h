#pragma once
// Device listing, starting and stopping captures: the work behind the five audio commands, on top of
// any `AudioLayer`. Each capture runs on its own detached audio thread that owns the stream and waits
// for its stop signal; its chunks go out as "audio-chunk" events.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "audio_layer.h"
#include "audio_state.h"
#include "host_interfaces.h"

namespace torvel {

class EchoCanceller;

struct AudioDevice {
  std::string name;
  bool is_input = false;
};

struct AudioSetup {
  std::vector<std::string> inputs;
  std::optional<std::string> default_input;
  bool system_audio = false;
  // Playback devices, whose sound (the meeting program's) the call capture can record.
  std::vector<std::string> outputs;
  std::optional<std::string> default_output;
};

nlohmann::json to_json(const std::vector<AudioDevice>& devices);
nlohmann::json to_json(const AudioSetup& setup);

// Either the started capture's source name or the failure text.
struct StartOutcome {
  bool ok = false;
  std::string error;
};

namespace audio_text {
inline constexpr const char* kNoMicrophone = "No microphone found";
inline constexpr const char* kDeviceNotFound = "Audio device not found";
inline constexpr const char* kNoSpeakers = "No speakers found";
inline constexpr const char* kUnsupportedFormat = "Unsupported sample format: ";
inline constexpr const char* kThreadStopped = "Audio thread stopped unexpectedly";
inline constexpr const char* kStreamErrorPrefix = "audio stream error:";
inline constexpr const char* kNoAnswer = "The sound system did not answer within 10 seconds. Try again, or restart it.";
}  // namespace audio_text

// Events besides "audio-chunk". "audio-device-lost" {source, reason: "device" | "server"}: the capture
// of `source` went silent because its device went away ("device") or the sound server did ("server").
// After a server loss the capture opens again by itself once the server is back and sends
// "audio-device-restored" {source}; after a device loss it stays silent until it is started again.
// A server that is back lists its devices over a few seconds (a session manager adds them one by one,
// and a placeholder output may be the default meanwhile), so the capture waits for the device it was
// recording; only when that one has not come back within a limit does it take the one a start would.
namespace audio_event {
inline constexpr const char* kDeviceLost = "audio-device-lost";
inline constexpr const char* kDeviceRestored = "audio-device-restored";
}  // namespace audio_event

class AudioCaptures {
 public:
  // `events` must outlive the audio threads' last chunk: the destructor cuts chunks off from it.
  struct Timing {
    std::chrono::milliseconds start_limit{10000};         // a start that has not reported by then fails
    std::chrono::milliseconds reconnect_interval{1000};  // how often a capture looks for a returned server
    // How long a capture waits, once the server answers again, for the device it was recording.
    std::chrono::milliseconds device_return_limit{10000};
  };

  AudioCaptures(AudioLayer& layer, EventSink& events, Timing timing);
  AudioCaptures(AudioLayer& layer, EventSink& events) : AudioCaptures(layer, events, Timing{}) {}
  ~AudioCaptures();
  AudioCaptures(const AudioCaptures&) = delete;
  AudioCaptures& operator=(const AudioCaptures&) = delete;

  std::vector<AudioDevice> list_devices();
  AudioSetup setup();

  // Blocks until the audio thread reports. `device_name` empty or absent means the default microphone;
  // a playback device's name captures it in loopback.
  StartOutcome start_microphone(const std::optional<std::string>& device_name, const std::string& source);
  // A playback device in loopback, under "system": the named one (and no other), or the default when
  // `device_name` is empty or absent.
  StartOutcome start_system(const std::optional<std::string>& device_name = std::nullopt);
  // The number of captures ended.
  std::size_t stop(const std::optional<std::string>& source);

  AudioState& state() { return state_; }

  // Where stream errors after the start are written; standard error unless a test says otherwise.
  using ErrorLineWriter = void (*)(const std::string& line);
  void set_error_line_writer(ErrorLineWriter writer) { error_writer_ = writer; }

  struct Gate;  // the event sink, closed on destruction

 private:
  enum class Variant { Microphone, System };
  StartOutcome start(Variant variant, std::optional<std::string> device_name, const std::string& source);

  AudioLayer& layer_;
  Timing timing_;
  std::shared_ptr<Gate> gate_;
  // The call's echo taken out of the microphones; shared with the audio threads' callbacks.
  std::shared_ptr<EchoCanceller> echo_;
  AudioState state_;
  ErrorLineWriter error_writer_;
};

}  // namespace torvel

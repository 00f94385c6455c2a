#pragma once
// The audio layer on PulseAudio (and PipeWire through its PulseAudio server): sources are recording
// devices, sinks are playback devices, and a sink's monitor source is the loopback of what it plays.
// Every call opens its own connection to the server; each stream has its own event-loop thread, which
// is the thread the data and error callbacks run on.

#include "audio_layer.h"

namespace torvel {

class PulseAudioLayer final : public AudioLayer {
 public:
  std::optional<std::vector<AudioEndpoint>> endpoints() override;
  std::optional<AudioEndpoint> default_endpoint(EndpointKind kind) override;
  LayerResult<StreamConfig> default_config(const AudioEndpoint& device) override;
  // The server converts each record stream to the rate it asks for.
  bool resamples() const override { return true; }
  LayerResult<std::unique_ptr<AudioInputStream>> build_input_stream(const AudioEndpoint& device,
                                                                     const StreamConfig& config,
                                                                     const std::string& label,
                                                                     AudioDataCallback on_data,
                                                                     AudioErrorCallback on_error) override;
};

}  // namespace torvel

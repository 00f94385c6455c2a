#pragma once
// The audio layer of Windows: WASAPI in shared mode. Recording devices are capture endpoints, playback
// devices render endpoints; a render endpoint is captured in loopback (what it plays), event-driven.

#include "audio_layer.h"

namespace torvel {

class WasapiAudioLayer final : public AudioLayer {
 public:
  std::optional<std::vector<AudioEndpoint>> endpoints() override;
  std::optional<AudioEndpoint> default_endpoint(EndpointKind kind) override;
  LayerResult<StreamConfig> default_config(const AudioEndpoint& device) override;
  // Streams are opened in the device's own mix format; the core resamples.
  bool resamples() const override { return false; }
  LayerResult<std::unique_ptr<AudioInputStream>> build_input_stream(const AudioEndpoint& device,
                                                                     const StreamConfig& config,
                                                                     const std::string& label,
                                                                     AudioDataCallback on_data,
                                                                     AudioErrorCallback on_error) override;
};

}  // namespace torvel

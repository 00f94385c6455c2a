#pragma once
// The capture's conversion state: device buffers in (any channel count, one of four sample formats, any
// rate), 16-bit mono at no more than 16000 Hz out, in chunks of at least half a second. Lives on the
// audio layer's callback thread only, so it has no lock; in normal operation it allocates only when a
// chunk is taken.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "audio_layer.h"

namespace torvel {

inline constexpr std::uint32_t kHighestOutputRate = 16000;

// The configuration to open a device's stream with. A layer that resamples is asked for the chunks' rate
// itself whenever the device runs faster: the box average below suits only whole-number ratios, and at
// 44.1 kHz its groups of two and three samples sample the sound unevenly, which the recogniser hears as
// other words ("i have worked as a software engineer" came back as "i can't where contestants will
// engineer"). The sound server's filter leaves nothing above 8 kHz to fold back either.
StreamConfig stream_config(const StreamConfig& device, bool layer_resamples);

// The payload of "audio-chunk".
struct AudioChunk {
  std::string source;
  std::uint32_t rate = 0;
  std::string pcm;  // base64 of mono signed 16-bit little-endian samples
};
nlohmann::json to_json(const AudioChunk& chunk);

class StreamConverter {
 public:
  StreamConverter(std::string source, std::uint32_t device_rate, std::uint32_t device_channels);

  // One device buffer of `count` interleaved samples. Frames are `channels` samples; a shorter last
  // frame is averaged over the samples it has.
  void push_f32(const float* data, std::size_t count);
  void push_i16(const std::int16_t* data, std::size_t count);
  void push_i32(const std::int32_t* data, std::size_t count);
  void push_u16(const std::uint16_t* data, std::size_t count);
  // Feeds one buffer of a supported format; false for any other format.
  bool push(SampleFormat format, const void* data, std::size_t count);

  // One mono sample into the box-average decimator.
  void input(float x);

  // Called after each device buffer: the held samples as a chunk once there are at least rate / 2 of
  // them, leaving `samples` empty with its capacity.
  std::optional<AudioChunk> take_chunk();

  std::vector<std::int16_t> samples;
  std::string source;
  double step;
  double position = 0.0;
  float sum = 0.0f;
  std::uint32_t count = 0;
  std::uint32_t rate;
  std::size_t channels;

 private:
  template <class T, class Convert>
  void push_frames(const T* data, std::size_t n, Convert convert);
};

}  // namespace torvel

/*
 * Turns device buffers into 16-bit mono chunks. Each push_* converts a sample to a float in [-1,
 * 1] by its format, averages one interleaved frame's channels into one value, and hands it to
 * input. input box-averages groups of those values down to `rate` and appends the result to
 * `samples`. take_chunk packs what has gathered as little-endian bytes in base64 once half a
 * second is there. sum, count and position carry over between buffers, so one output sample's
 * group may span two device buffers.
 */
#include "stream_converter.h"

#include <algorithm>
#include <cmath>

#include "base64.h"

namespace torvel {

const char* sample_format_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8: return "I8";
    case SampleFormat::I16: return "I16";
    case SampleFormat::I32: return "I32";
    case SampleFormat::I64: return "I64";
    case SampleFormat::U8: return "U8";
    case SampleFormat::U16: return "U16";
    case SampleFormat::U32: return "U32";
    case SampleFormat::U64: return "U64";
    case SampleFormat::F32: return "F32";
    case SampleFormat::F64: return "F64";
  }
  return "unknown";
}

nlohmann::json to_json(const AudioChunk& chunk) {
  return {{"source", chunk.source}, {"rate", chunk.rate}, {"pcm", chunk.pcm}};
}

StreamConfig stream_config(const StreamConfig& device, bool layer_resamples) {
  StreamConfig config = device;
  // The rate is lowered only when the layer resamples and the device runs faster: 48000 becomes
  // 16000, while 8000 is kept. Without resampling the device rate stays and the converter
  // decimates.
  if (layer_resamples && config.rate > kHighestOutputRate) config.rate = kHighestOutputRate;
  return config;
}

StreamConverter::StreamConverter(std::string source_name, std::uint32_t device_rate, std::uint32_t device_channels)
    : source(std::move(source_name)) {
  // A device rate of 0 is taken as 1, which gives rate 1 and step 1 instead of a division by zero.
  // 48000 gives rate 16000 and step 3.0; 44100 gives step 2.75625.
  const std::uint32_t r = device_rate == 0 ? 1 : device_rate;
  rate = std::min(r, kHighestOutputRate);
  step = static_cast<double>(r) / static_cast<double>(rate);
  channels = device_channels == 0 ? 1 : device_channels;
  // One second of capacity: take_chunk empties the buffer at half a second, so the last buffer's
  // overshoot still fits without reallocating.
  samples.reserve(rate);
}

// position counts the inputs since the last output. Each time it reaches step, the mean of the
// gathered inputs goes out and step is subtracted, keeping the fraction. With step 3.0, every
// third input emits the mean of those three.
void StreamConverter::input(float x) {
  sum += x;
  count += 1;
  position += 1.0;
  while (position >= step) {
    float v = sum / static_cast<float>(std::max<std::uint32_t>(count, 1));
    // Clamping before scaling turns an overdriven float into full scale instead of a wrapped
    // integer.
    v = std::clamp(v, -1.0f, 1.0f) * 32767.0f;
    v = std::clamp(v, -32768.0f, 32767.0f);
    samples.push_back(static_cast<std::int16_t>(v));  // truncates toward zero
    sum = 0.0f;
    count = 0;
    position -= step;
  }
}

template <class T, class Convert>
void StreamConverter::push_frames(const T* data, std::size_t n, Convert convert) {
  std::size_t i = 0;
  for (; i + channels <= n; i += channels) {
    float frame = 0.0f;
    for (std::size_t c = 0; c < channels; ++c) frame += convert(data[i + c]);
    input(frame / static_cast<float>(channels));
  }
  // A trailing partial frame is averaged over only the samples it has. For 5 stereo samples that
  // is two frames plus one single-sample frame.
  if (i < n) {
    float frame = 0.0f;
    const std::size_t rest = n - i;
    for (std::size_t c = 0; c < rest; ++c) frame += convert(data[i + c]);
    input(frame / static_cast<float>(rest));
  }
}

void StreamConverter::push_f32(const float* data, std::size_t n) {
  push_frames(data, n, [](float s) { return s; });
}
void StreamConverter::push_i16(const std::int16_t* data, std::size_t n) {
  // Dividing by 32768 maps -32768 to exactly -1.0 and 32767 to just under 1.0.
  push_frames(data, n, [](std::int16_t s) { return static_cast<float>(s) / 32768.0f; });
}
void StreamConverter::push_i32(const std::int32_t* data, std::size_t n) {
  push_frames(data, n, [](std::int32_t s) { return static_cast<float>(s) / 2147483648.0f; });
}
void StreamConverter::push_u16(const std::uint16_t* data, std::size_t n) {
  // The unsigned midpoint 32768 maps to 0.
  push_frames(data, n, [](std::uint16_t s) { return (static_cast<float>(s) - 32768.0f) / 32768.0f; });
}

bool StreamConverter::push(SampleFormat format, const void* data, std::size_t n) {
  switch (format) {
    case SampleFormat::F32: push_f32(static_cast<const float*>(data), n); return true;
    case SampleFormat::I16: push_i16(static_cast<const std::int16_t*>(data), n); return true;
    case SampleFormat::I32: push_i32(static_cast<const std::int32_t*>(data), n); return true;
    case SampleFormat::U16: push_u16(static_cast<const std::uint16_t*>(data), n); return true;
    // U8, I8, 64-bit and F64 buffers are refused, and nothing is consumed.
    default: return false;
  }
}

std::optional<AudioChunk> StreamConverter::take_chunk() {
  // Nothing is returned until half a second has gathered (8000 samples at 16000 Hz); a chunk may
  // hold more, by whatever the last buffer added.
  if (samples.size() < rate / 2) return std::nullopt;
  std::vector<std::uint8_t> bytes(samples.size() * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // The cast keeps the two's-complement bits and the low byte goes first, so -2 becomes 0xFFFE
    // and is written FE FF.
    const auto u = static_cast<std::uint16_t>(samples[i]);
    bytes[2 * i] = static_cast<std::uint8_t>(u & 0xFF);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(u >> 8);
  }
  samples.clear();
  return AudioChunk{source, rate, base64_encode(bytes)};
}

}  // namespace torvel

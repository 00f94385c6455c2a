#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tv::hearing {

// Mono signed 16-bit samples at 16000 Hz: what the recogniser and the speaker measure work on.
constexpr int kRate = 16000;

struct Pcm16k {
  std::vector<std::int16_t> samples;
  double seconds() const { return static_cast<double>(samples.size()) / kRate; }
};

struct AudioFailure {
  int status;          // 400 unreadable, 413 too long, 415 a kind of sound file we do not read
  std::string detail;  // shown to the user
};

// Longest recording accepted. Utterances are at most 25 s and sound checks 10 s; this leaves room
// without letting one request hold a worker for minutes.
constexpr double kMaxSeconds = 120.0;

// Decodes an uploaded recording to 16 kHz mono. WAV (PCM 8/16/24/32-bit or 32-bit float, any channel
// count, 4–192 kHz) is read here; the browser's recordings (WebM/Matroska or Ogg with Opus or Vorbis,
// MP4 with AAC) go through libavformat. The kind is told by the first bytes, not by the file name.
std::variant<Pcm16k, AudioFailure> decode_audio(std::string_view bytes);

// Brings mono float samples in [-1, 1] at `rate` to 16 kHz (libswresample, with its low-pass filter).
std::vector<std::int16_t> resample_to_16k(std::span<const float> samples, int rate);

// A 16-bit mono PCM WAV file of the samples.
std::string encode_wav(std::span<const std::int16_t> samples, int rate = kRate);

}  // namespace tv::hearing

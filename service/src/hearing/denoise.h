#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace tv::hearing {

// How loud a clip's speech stands above its background, in dB: the level of its loud 20 ms frames
// against its quietest ones. A clip with digital silence between words measures far above any real
// room; a clip in steady noise measures its signal-to-noise ratio, give or take a few dB.
double speech_to_background_db(std::span<const std::int16_t> samples);

struct DenoiseSettings {
  // Clips whose speech stands at least this far above the background are left as they are. Pink noise
  // at 10 dB SNR measures 14–17 dB here, at 20 dB 21–26 dB, an 8-bit recording 24 dB and a clean or
  // telephone clip over 50 dB; suppression took 10 dB noise from nothing heard to 84 % word errors
  // but turned an 8-bit "go forward ten meters" into "go for work and leaders" (bench/hearing).
  double clean_above_db = 20;
  int suppress_db = -30;  // the most the suppressor takes off a noise-only band
};

// Noise suppression before recognition (speexdsp's preprocessor, 20 ms frames at 16 kHz). The noise
// estimate is learned from the whole clip first, so the first words are cleaned as well as the last.
// Loudness is left alone: the recogniser normalises it itself.
std::vector<std::int16_t> reduce_noise(std::span<const std::int16_t> samples, const DenoiseSettings &settings = {});

}  // namespace tv::hearing

#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace tv::hearing {

// How loud a clip's speech stands above its background, in dB: the level of its loud 20 ms frames
// against its quietest ones. A clip with digital silence between words measures far above any real
// room; a clip in steady noise measures its signal-to-noise ratio, give or take a few dB.
double speech_to_background_db(std::span<const std::int16_t> samples);

// What the quietest frames of a clip are made of.
struct Background {
  double speech_to_background_db = 0;  // as speech_to_background_db() measures it
  // Spectral flatness of the quiet frames between 100 Hz and 3.8 kHz (geometric over arithmetic mean
  // of their power spectrum, 0–1). The rounding floor of a coarse format (an 8-bit recording and its
  // dither) is white, 0.9 and above; rooms, fans, traffic and voices are coloured: pink noise measures
  // 0.65–0.7, a quiet office 0.5.
  double flatness = 0;
};
Background measure_background(std::span<const std::int16_t> samples);

struct DenoiseSettings {
  // Clips whose speech stands at least this far above the background are left as they are. Pink noise
  // at 10 dB SNR measures 14–17 dB here, at 20 dB 21–26 dB, an 8-bit recording 24 dB and a clean or
  // telephone clip over 50 dB.
  double clean_above_db = 30;
  // Between white_floor_below_db and clean_above_db a white background is taken for the recording's own
  // rounding floor, not for a room, and left alone: cleaning the 24 dB floor of an 8-bit recording
  // turned "go forward ten meters" into "go for work and leaders", while pink noise at 20 dB went from
  // 39 to 31 % word errors cleaned (bench/hearing).
  double white_floor_below_db = 20;
  double white_flatness = 0.85;
  int suppress_db = -30;  // the most the suppressor takes off a noise-only band
};

// Whether reduce_noise() cleans a clip with this background.
bool needs_cleaning(const Background &background, const DenoiseSettings &settings = {});

// Noise suppression before recognition (speexdsp's preprocessor, 20 ms frames at 16 kHz). The noise
// estimate is learned from the whole clip first, so the first words are cleaned as well as the last.
// Loudness is left alone: the recogniser normalises it itself.
std::vector<std::int16_t> reduce_noise(std::span<const std::int16_t> samples, const DenoiseSettings &settings = {});

}  // namespace tv::hearing

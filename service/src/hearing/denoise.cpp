/*
 * Measures how far a clip's speech stands above its quietest 20 ms frames and how flat those
 * frames' spectrum is, then decides from that whether to run speexdsp's noise suppressor.
 * frame_levels gives one RMS level per whole 320-sample frame and drops any shorter tail.
 * level_ratio_db and background_flatness both use those levels: the first compares two points of
 * the sorted levels, the second picks the quietest frames to look at. reduce_noise runs
 * measure_background through needs_cleaning. When cleaning is needed, it makes two passes over the
 * same whole frames: the first only learns the noise, the second rewrites the frames.
 */
#include "hearing/denoise.h"

#include <speex/speex_preprocess.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace tv::hearing {

namespace {
constexpr int kRate = 16000;
constexpr std::size_t kFrame = 320;  // 20 ms

struct PreprocessFree {
  void operator()(SpeexPreprocessState *s) const { speex_preprocess_state_destroy(s); }
};
}  // namespace

namespace {

std::vector<double> frame_levels(std::span<const std::int16_t> samples) {
  std::vector<double> levels;
  for (std::size_t at = 0; at + kFrame <= samples.size(); at += kFrame) {
    double sum = 0;
    for (std::size_t i = at; i < at + kFrame; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    levels.push_back(std::sqrt(sum / kFrame));
  }
  return levels;
}

// Takes the levels by value because it sorts them. Fewer than five frames give 0 dB. With 300
// frames the background is sorted index 10 and the speech is index 270. With 5 frames both indices
// fall at the ends (0 and 4). A background of 10 and speech of 1000 give 20·log10(100) = 40 dB.
double level_ratio_db(std::vector<double> levels) {
  if (levels.size() < 5) return 0;
  std::sort(levels.begin(), levels.end());
  // The background is the level of the quietest frames: a synthesiser or a fluent speaker leaves few
  // pauses, so a higher share would measure quiet consonants. One sample step of background keeps
  // digital silence finite.
  double background = std::max(levels[levels.size() / 30], 1.0);
  // The frame at nine tenths, not the loudest one, stands for speech, so a few peaks do not set
  // the level.
  double speech = std::max(levels[levels.size() * 9 / 10], 1.0);
  return 20 * std::log10(speech / background);
}

// Spectral flatness of the quietest tenth of the frames (at least three), 100 Hz – 3.8 kHz: the band
// every recording keeps, telephone lines and 8 kHz files included.
double background_flatness(std::span<const std::int16_t> samples, const std::vector<double> &levels) {
  std::vector<std::size_t> order(levels.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // The count is a tenth of the frames, but never under three and never more than there are: 5
  // frames give 3, 100 give 10. measure_background only calls this with at least five frames.
  const std::size_t quiet = std::min(order.size(), std::max<std::size_t>(3, order.size() / 10));
  std::partial_sort(order.begin(), order.begin() + static_cast<long>(quiet), order.end(),
                    [&](std::size_t a, std::size_t b) { return levels[a] < levels[b]; });
  // 50 Hz bins; a plain DFT of the band's bins is cheap for a few dozen frames.
  constexpr std::size_t kLowBin = 2, kHighBin = 76;
  const double pi = std::acos(-1.0);
  std::vector<double> window(kFrame), power(kHighBin - kLowBin, 0.0), cosines(kFrame), sines(kFrame);
  for (std::size_t n = 0; n < kFrame; ++n) {
    // A Hann window tapers each frame's edges, so cutting the frame does not smear power into
    // neighbouring bins.
    window[n] = 0.5 - 0.5 * std::cos(2 * pi * static_cast<double>(n) / kFrame);
    cosines[n] = std::cos(2 * pi * static_cast<double>(n) / kFrame);
    sines[n] = std::sin(2 * pi * static_cast<double>(n) / kFrame);
  }
  std::vector<double> x(kFrame);
  for (std::size_t q = 0; q < quiet; ++q) {
    const std::size_t at = order[q] * kFrame;
    for (std::size_t n = 0; n < kFrame; ++n) x[n] = samples[at + n] * window[n];
    for (std::size_t k = kLowBin; k < kHighBin; ++k) {
      double re = 0, im = 0;
      // `phase` tracks n·k modulo the frame length, so each term reads the precomputed cosine and
      // sine tables instead of calling trig functions.
      for (std::size_t n = 0, phase = 0; n < kFrame; ++n, phase = (phase + k) % kFrame) {
        re += x[n] * cosines[phase];
        im -= x[n] * sines[phase];
      }
      // Power is summed over all the quiet frames, which gives their shared spectral shape; the
      // ratio at the end does not depend on scale.
      power[k - kLowBin] += re * re + im * im;
    }
  }
  double log_sum = 0, sum = 0;
  for (double p : power) {
    // The small offset keeps the logarithm finite for a bin with no power, as in digital silence.
    log_sum += std::log(p + 1e-3);
    sum += p + 1e-3;
  }
  const double n = static_cast<double>(power.size());
  // Equal power in every bin gives 1; power gathered in a few bins drives the geometric mean, and
  // so the result, towards 0.
  return std::exp(log_sum / n) / (sum / n);
}

}  // namespace

double speech_to_background_db(std::span<const std::int16_t> samples) { return level_ratio_db(frame_levels(samples)); }

Background measure_background(std::span<const std::int16_t> samples) {
  auto levels = frame_levels(samples);
  Background out;
  out.speech_to_background_db = level_ratio_db(levels);
  // Under five frames the flatness stays 0, so needs_cleaning can never take the white-floor
  // exemption for such a clip.
  if (levels.size() >= 5) out.flatness = background_flatness(samples, levels);
  return out;
}

// With the default settings: 35 dB is left alone; 24 dB with flatness 0.9 is left alone as a
// rounding floor; 24 dB with flatness 0.6 is cleaned; 15 dB is cleaned whatever its flatness.
bool needs_cleaning(const Background &background, const DenoiseSettings &settings) {
  if (background.speech_to_background_db >= settings.clean_above_db) return false;
  if (background.speech_to_background_db >= settings.white_floor_below_db &&
      background.flatness >= settings.white_flatness)
    return false;
  return true;
}

std::vector<std::int16_t> reduce_noise(std::span<const std::int16_t> samples, const DenoiseSettings &settings) {
  std::vector<std::int16_t> out(samples.begin(), samples.end());
  // Clips under five frames (1600 samples, 0.1 s) come back unchanged, as do clips that do not
  // need cleaning.
  if (samples.size() < 5 * kFrame || !needs_cleaning(measure_background(samples), settings)) return out;
  // PreprocessFree destroys the state on every return path.
  std::unique_ptr<SpeexPreprocessState, PreprocessFree> state(speex_preprocess_state_init(kFrame, kRate));
  if (!state) return out;
  spx_int32_t on = 1, off = 0, suppress = settings.suppress_db;
  speex_preprocess_ctl(state.get(), SPEEX_PREPROCESS_SET_DENOISE, &on);
  speex_preprocess_ctl(state.get(), SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &suppress);
  // With AGC and dereverberation off, only the noise suppressor changes the samples.
  speex_preprocess_ctl(state.get(), SPEEX_PREPROCESS_SET_AGC, &off);
  speex_preprocess_ctl(state.get(), SPEEX_PREPROCESS_SET_DEREVERB, &off);
  std::vector<spx_int16_t> frame(kFrame);
  // The clip rounded down to whole frames; the tail samples keep the copy made when `out` was
  // built.
  const std::size_t whole = samples.size() / kFrame * kFrame;
  // First pass: learn the noise over the whole clip without changing it.
  for (std::size_t at = 0; at < whole; at += kFrame) {
    std::copy_n(samples.begin() + static_cast<long>(at), kFrame, frame.begin());
    speex_preprocess_estimate_update(state.get(), frame.data());
  }
  // Second pass: each frame is cleaned in place in `frame`, then written over the same span of
  // `out`.
  for (std::size_t at = 0; at < whole; at += kFrame) {
    std::copy_n(samples.begin() + static_cast<long>(at), kFrame, frame.begin());
    speex_preprocess_run(state.get(), frame.data());
    std::copy(frame.begin(), frame.end(), out.begin() + static_cast<long>(at));
  }
  return out;
}

}  // namespace tv::hearing

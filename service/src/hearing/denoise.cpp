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

double speech_to_background_db(std::span<const std::int16_t> samples) {
  std::vector<double> levels;
  for (std::size_t at = 0; at + kFrame <= samples.size(); at += kFrame) {
    double sum = 0;
    for (std::size_t i = at; i < at + kFrame; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    levels.push_back(std::sqrt(sum / kFrame));
  }
  if (levels.size() < 5) return 0;
  std::sort(levels.begin(), levels.end());
  // The background is the level of the quietest frames: a synthesiser or a fluent speaker leaves few
  // pauses, so a higher share would measure quiet consonants. One sample step of background keeps
  // digital silence finite.
  double background = std::max(levels[levels.size() / 30], 1.0);
  double speech = std::max(levels[levels.size() * 9 / 10], 1.0);
  return 20 * std::log10(speech / background);
}

std::vector<std::int16_t> reduce_noise(std::span<const std::int16_t> samples, const DenoiseSettings &settings) {
  std::vector<std::int16_t> out(samples.begin(), samples.end());
  if (samples.size() < 5 * kFrame || speech_to_background_db(samples) >= settings.clean_above_db) return out;
  std::unique_ptr<SpeexPreprocessState, PreprocessFree> state(speex_preprocess_state_init(kFrame, kRate));
  if (!state) return out;
  spx_int32_t on = 1, off = 0, suppress = settings.suppress_db;
  speex_preprocess_ctl(state.get(), SPEEX_PREPROCESS_SET_DENOISE, &on);
  speex_preprocess_ctl(state.get(), SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &suppress);
  speex_preprocess_ctl(state.get(), SPEEX_PREPROCESS_SET_AGC, &off);
  speex_preprocess_ctl(state.get(), SPEEX_PREPROCESS_SET_DEREVERB, &off);
  std::vector<spx_int16_t> frame(kFrame);
  const std::size_t whole = samples.size() / kFrame * kFrame;
  // First pass: learn the noise over the whole clip without changing it.
  for (std::size_t at = 0; at < whole; at += kFrame) {
    std::copy_n(samples.begin() + static_cast<long>(at), kFrame, frame.begin());
    speex_preprocess_estimate_update(state.get(), frame.data());
  }
  for (std::size_t at = 0; at < whole; at += kFrame) {
    std::copy_n(samples.begin() + static_cast<long>(at), kFrame, frame.begin());
    speex_preprocess_run(state.get(), frame.data());
    std::copy(frame.begin(), frame.end(), out.begin() + static_cast<long>(at));
  }
  return out;
}

}  // namespace tv::hearing

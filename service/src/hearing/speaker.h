#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tv::hearing {

// A stretch of a clip in samples: [begin, end).
struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t size() const { return end - begin; }
};

struct SplitOptions {
  int min_pause_ms = 300;   // a quiet stretch at least this long separates two pieces
  int min_voiced_ms = 100;  // pieces with less voiced time are dropped (clicks, breaths)
  int pad_ms = 100;         // kept before and after each piece
};

// Splits a 16 kHz clip into the pieces of speech between pauses. Loudness is measured in 20 ms frames
// against the clip's own noise floor, so the split works at any recording level.
std::vector<Span> split_at_pauses(std::span<const std::int16_t> samples, const SplitOptions &options = {});

// Statistics of a voice: mean and variance of the mel-cepstrum (c1..c12, 25 ms frames every 10 ms)
// over the loud frames of a clip, and of its pitch (log2 of the fundamental frequency) over the frames
// where the voice is periodic. c0 (loudness) is left out, so the level of the recording does not count.
// The cepstrum describes the vocal tract; pitch is what mostly tells apart two voices one synthesiser
// makes from the same recorded speaker (espeak-ng's variants, a male and a female flite voice).
struct VoiceStats {
  std::vector<double> mean;
  std::vector<double> var;
  std::size_t frames = 0;
  double pitch_mean = 0;  // log2 Hz
  double pitch_var = 0;
  std::size_t pitched_frames = 0;
};

// Nothing when the clip holds under `min_voiced_frames` voiced frames (10 ms each).
std::optional<VoiceStats> voice_stats(std::span<const std::int16_t> samples, std::size_t min_voiced_frames = 30);

// The fundamental frequency of a stretch of voiced speech in Hz (normalised autocorrelation over
// 60–400 Hz), or nothing when it is not periodic enough to have one (unvoiced sounds, noise, silence).
std::optional<double> pitch_hz(std::span<const std::int16_t> frame);

// How far a piece's voice lies from the sample's: the symmetric Kullback–Leibler divergence between
// the two diagonal Gaussians (the cepstral coefficients, and pitch when both have enough pitched
// frames, counted as one more coefficient), divided by the number of coefficients. 0 for the same
// statistics.
double voice_distance(const VoiceStats &sample, const VoiceStats &piece);

// Pieces closer than this to the voice sample are the user's when the clip holds one voice only.
// Chosen from bench/hearing's speaker split measurement (two-voice clips mixed from real and
// synthetic speech): single same/other decisions are right 94 % of the time between 0.5 and 0.7.
constexpr double kSameSpeakerThreshold = 0.6;

// How much the pitch term counts against one cepstral coefficient in voice_distance. Weights 1 to 4
// told the same turns apart in bench/hearing's pairs of one synthesiser; 2 lies in the middle.
constexpr double kPitchWeight = 2.0;

// Two groups of a clip's pieces closer to each other than this are one voice, not two.
constexpr double kTwoVoicesThreshold = 0.45;

// The statistics of two stretches of speech taken together (as if measured over both).
VoiceStats pooled(const VoiceStats &a, const VoiceStats &b);

// One run of speech by one speaker in a clip.
struct SpeakerRun {
  Span span;
  bool user = false;
};

// Splits a clip at pauses and tells the user's pieces from the interviewer's. The pieces are compared
// with each other as well as with the voice sample: they are gathered into two groups of like voices
// (joining the nearest groups until two are left); when the two groups sound alike the clip holds one
// voice, the user's when it is near the sample; otherwise the group nearer the sample is the user's,
// so two voices of the same timbre are still told apart. Neighbouring pieces of one speaker are joined
// into runs. Pieces too short to judge take the label of the piece before them (or after, for the
// first).
std::vector<SpeakerRun> speaker_runs(std::span<const std::int16_t> clip, const VoiceStats &sample,
                                     double threshold = kSameSpeakerThreshold,
                                     double two_voices = kTwoVoicesThreshold);

}  // namespace tv::hearing

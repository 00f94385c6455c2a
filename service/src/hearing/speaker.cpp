/*
 * Decides which parts of a recording were spoken by the user, by comparing them with a voice
 * sample; the sample counts assume 16 kHz audio. speaker_runs cuts the clip at pauses, using the
 * loudness of 20 ms frames. It sums up each piece as VoiceStats (the mean and variance of 12
 * MFCCs, and of log2 pitch), and user_pieces groups the summaries by pooling the nearest pair
 * until two groups are left. The group nearer the sample is the user's when the two groups are far
 * enough apart. Otherwise the clip is one voice, and it is the user's only if it lies near the
 * sample. Neighbouring pieces with the same label merge into SpeakerRuns.
 */
#include "hearing/speaker.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>

namespace tv::hearing {

namespace {

constexpr int kRate = 16000;
constexpr std::size_t kLevelFrame = 320;  // 20 ms
constexpr std::size_t kWindow = 400;      // 25 ms
constexpr std::size_t kHop = 160;         // 10 ms
constexpr std::size_t kFft = 512;
constexpr int kFilters = 40;
constexpr int kCoefficients = 12;  // c1..c12

// Scaled to full scale, so the result lies in 0..1; an empty span gives 0.
double rms(std::span<const std::int16_t> s) {
  if (s.empty()) return 0;
  double sum = 0;
  for (std::int16_t v : s) sum += static_cast<double>(v) * v;
  return std::sqrt(sum / static_cast<double>(s.size())) / 32768.0;
}

// The level above which a frame counts as speech: well above the clip's quietest fifth, but never
// above a quarter of its loud frames, so a clip that is speech from end to end still has speech in it.
double speech_threshold(std::vector<double> levels) {
  // No frame can rise above 1, so an empty clip yields no speech.
  if (levels.empty()) return 1;
  std::sort(levels.begin(), levels.end());
  double noise = levels[levels.size() / 5];
  double loud = levels[std::min(levels.size() - 1, levels.size() * 9 / 10)];
  // With the 20th-percentile frame at 0.01 and the 90th at 0.2, the threshold is min(0.03, 0.05) =
  // 0.03. In a clip that is speech from end to end, with 0.1 and 0.3, it is 0.075, which lies
  // below most frames.
  return std::max(0.003, std::min(3 * noise, 0.25 * loud));
}

std::vector<double> frame_levels(std::span<const std::int16_t> s, std::size_t frame, std::size_t hop) {
  std::vector<double> out;
  // A last partial frame is dropped, so a clip shorter than one frame yields no levels.
  for (std::size_t at = 0; at + frame <= s.size(); at += hop) out.push_back(rms(s.subspan(at, frame)));
  return out;
}

// An in-place radix-2 FFT, so n must be a power of two (always 512 here). The first loop reorders
// the values by bit-reversed index, and the second loop does the butterflies.
void fft(std::vector<std::complex<double>> &a) {
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    double angle = -2 * std::numbers::pi / static_cast<double>(len);
    std::complex<double> step(std::cos(angle), std::sin(angle));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> w(1);
      for (std::size_t k = 0; k < len / 2; ++k) {
        auto u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        w *= step;
      }
    }
  }
}

// The mel scale, and its inverse below.
double mel(double hz) { return 2595 * std::log10(1 + hz / 700); }
double hz_of_mel(double m) { return 700 * (std::pow(10, m / 2595) - 1); }

// Triangular mel filters over the FFT bins, 133–6855 Hz (the band of the speech model).
const std::vector<std::vector<std::pair<std::size_t, double>>> &filterbank() {
  // 42 edges evenly spaced in mel give 40 overlapping triangles. Bins are 16000/512 = 31.25 Hz
  // apart, and each filter keeps only the (bin, weight) pairs whose weight is above zero.
  static const auto bank = [] {
    std::vector<std::vector<std::pair<std::size_t, double>>> b(kFilters);
    double lo = mel(133.33), hi = mel(6855.5);
    std::array<double, kFilters + 2> edges{};
    for (int i = 0; i < kFilters + 2; ++i) edges[i] = hz_of_mel(lo + (hi - lo) * i / (kFilters + 1));
    for (int f = 0; f < kFilters; ++f) {
      for (std::size_t bin = 0; bin <= kFft / 2; ++bin) {
        double hz = static_cast<double>(bin) * kRate / kFft;
        double w = 0;
        if (hz > edges[f] && hz <= edges[f + 1]) w = (hz - edges[f]) / (edges[f + 1] - edges[f]);
        else if (hz > edges[f + 1] && hz < edges[f + 2]) w = (edges[f + 2] - hz) / (edges[f + 2] - edges[f + 1]);
        if (w > 0) b[f].emplace_back(bin, w);
      }
    }
    return b;
  }();
  return bank;
}

// The frame must hold at least kWindow samples. It is pre-emphasised, Hamming-windowed,
// zero-padded to 512, transformed, reduced to 40 log filter energies and then passed through a
// DCT.
std::array<double, kCoefficients> mfcc(std::span<const std::int16_t> frame) {
  static const auto window = [] {
    std::array<double, kWindow> w{};
    for (std::size_t i = 0; i < kWindow; ++i) w[i] = 0.54 - 0.46 * std::cos(2 * std::numbers::pi * i / (kWindow - 1));
    return w;
  }();
  std::vector<std::complex<double>> buf(kFft);
  // The first sample is differenced with itself, which leaves 0.03 of its value.
  double prev = frame[0];
  for (std::size_t i = 0; i < kWindow; ++i) {
    double x = frame[i];
    buf[i] = (x - 0.97 * prev) * window[i] / 32768.0;
    prev = x;
  }
  fft(buf);
  std::array<double, kFilters> logmel{};
  const auto &bank = filterbank();
  for (int f = 0; f < kFilters; ++f) {
    double e = 0;
    for (auto [bin, w] : bank[f]) e += w * std::norm(buf[bin]);
    // The floor keeps silent bands away from log(0).
    logmel[f] = std::log(std::max(e, 1e-10));
  }
  std::array<double, kCoefficients> c{};
  // c0 is skipped, so overall loudness does not count in the comparison of voices.
  for (int k = 1; k <= kCoefficients; ++k) {
    double sum = 0;
    for (int m = 0; m < kFilters; ++m) sum += logmel[m] * std::cos(std::numbers::pi * k * (m + 0.5) / kFilters);
    c[k - 1] = sum;
  }
  return c;
}

// Pitch is measured over 40 ms (two periods of a 50 Hz voice) every 10 ms.
constexpr std::size_t kPitchWindow = 640;
// Lags of 40 to 266 samples, that is from 400 Hz down to about 60 Hz.
constexpr std::size_t kMinLag = kRate / 400, kMaxLag = kRate / 60;
// A piece needs this many pitched frames (a quarter second) before its pitch is compared.
constexpr std::size_t kMinPitchedFrames = 25;
// Pitch spread below this (log2 units: a tenth of an octave squared) is not believed: a monotone
// synthetic voice would otherwise make every small shift look like another speaker.
constexpr double kMinPitchVar = 0.01;

}  // namespace

// A normalised autocorrelation of the mean-removed frame. Only the first size−266 samples are
// correlated, so every lagged index stays inside the frame. The result is empty when the frame is
// shorter than 532 samples, is flat, or has a best correlation below 0.6.
std::optional<double> pitch_hz(std::span<const std::int16_t> frame) {
  if (frame.size() < 2 * kMaxLag) return std::nullopt;
  const std::size_t n = frame.size() - kMaxLag;
  double mean = 0;
  for (std::int16_t v : frame) mean += v;
  mean /= static_cast<double>(frame.size());
  std::vector<double> x(frame.size());
  for (std::size_t i = 0; i < frame.size(); ++i) x[i] = frame[i] - mean;
  double energy0 = 0;
  for (std::size_t i = 0; i < n; ++i) energy0 += x[i] * x[i];
  if (energy0 <= 0) return std::nullopt;
  std::vector<double> r(kMaxLag + 1, 0);
  for (std::size_t lag = kMinLag; lag <= kMaxLag; ++lag) {
    double cross = 0, energy = 0;
    for (std::size_t i = 0; i < n; ++i) cross += x[i] * x[i + lag], energy += x[i + lag] * x[i + lag];
    r[lag] = energy > 0 ? cross / std::sqrt(energy0 * energy) : 0;
  }
  // The shortest lag whose correlation comes close to the best one: the period, not a multiple of it.
  double best = *std::max_element(r.begin() + kMinLag, r.end());
  if (best < 0.6) return std::nullopt;
  // For a 200 Hz voice the peaks fall at lags 80, 160 and 240. Lag 80 is the first to reach 90% of
  // the best, so the answer is 200 Hz and not 100.
  for (std::size_t lag = kMinLag + 1; lag < kMaxLag; ++lag)
    if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
      // Parabolic interpolation of the peak for a fraction of a sample.
      double a = r[lag - 1], b = r[lag], c = r[lag + 1], den = a - 2 * b + c;
      double shift = den != 0 ? 0.5 * (a - c) / den : 0;
      // The shift is clamped to half a sample, so a flat peak cannot move the lag onto its
      // neighbour.
      return kRate / (static_cast<double>(lag) + std::clamp(shift, -0.5, 0.5));
    }
  return std::nullopt;
}

// Pieces are in samples, with their edges on 320-sample frames. Durations become frame counts
// rounded down, with at least one: 250 ms is 12 frames.
std::vector<Span> split_at_pauses(std::span<const std::int16_t> samples, const SplitOptions &options) {
  auto levels = frame_levels(samples, kLevelFrame, kLevelFrame);
  double threshold = speech_threshold(levels);
  const std::size_t frame_ms = 1000 * kLevelFrame / kRate;
  const std::size_t pause_frames = std::max<std::size_t>(1, options.min_pause_ms / frame_ms);
  const std::size_t min_voiced = std::max<std::size_t>(1, options.min_voiced_ms / frame_ms);
  const std::size_t pad = static_cast<std::size_t>(options.pad_ms) * kRate / 1000;

  std::vector<Span> pieces;
  // first and last are the first and latest loud frame of the open piece, voiced counts its loud
  // frames, and quiet counts the quiet frames since the last loud one.
  std::size_t first = 0, last = 0, voiced = 0, quiet = 0;
  bool open = false;
  // A piece is kept only when it has enough loud frames. It ends at its last loud frame plus
  // padding, so the quiet frames that closed it are left out.
  auto close = [&] {
    if (open && voiced >= min_voiced) {
      std::size_t begin = first * kLevelFrame, end = (last + 1) * kLevelFrame;
      pieces.push_back({begin > pad ? begin - pad : 0, std::min(samples.size(), end + pad)});
    }
    open = false;
    voiced = 0;
  };
  for (std::size_t i = 0; i < levels.size(); ++i) {
    // A dip shorter than pause_frames leaves the piece open, but its frames are not counted as
    // voiced.
    if (levels[i] > threshold) {
      if (!open) {
        open = true;
        first = i;
      }
      last = i;
      ++voiced;
      quiet = 0;
    } else if (open && ++quiet >= pause_frames) {
      close();
    }
  }
  // Closes a piece that is still open at the end of the clip.
  close();
  // Padding may make neighbours overlap: the boundary goes halfway between their speech.
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    if (pieces[i].begin < pieces[i - 1].end) {
      std::size_t mid = (pieces[i].begin + pieces[i - 1].end) / 2;
      pieces[i - 1].end = mid;
      pieces[i].begin = mid;
    }
  }
  return pieces;
}

// Analysis frames of 400 samples every 160. Only frames above the threshold count, and pitch is
// measured from the start of each such frame wherever 640 samples fit.
std::optional<VoiceStats> voice_stats(std::span<const std::int16_t> samples, std::size_t min_voiced_frames) {
  if (samples.size() < kWindow) return std::nullopt;
  auto levels = frame_levels(samples, kWindow, kHop);
  double threshold = speech_threshold(levels);
  VoiceStats stats;
  stats.mean.assign(kCoefficients, 0);
  stats.var.assign(kCoefficients, 0);
  std::vector<std::array<double, kCoefficients>> frames;
  std::vector<double> pitches;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    if (levels[i] <= threshold) continue;
    frames.push_back(mfcc(samples.subspan(i * kHop, kWindow)));
    if (i * kHop + kPitchWindow <= samples.size())
      if (auto hz = pitch_hz(samples.subspan(i * kHop, kPitchWindow))) pitches.push_back(std::log2(*hz));
  }
  // At least two frames are needed, since the variance divides by n−1.
  if (frames.size() < std::max<std::size_t>(min_voiced_frames, 2)) return std::nullopt;
  const double n = static_cast<double>(frames.size());
  for (const auto &f : frames)
    for (int k = 0; k < kCoefficients; ++k) stats.mean[k] += f[k] / n;
  for (const auto &f : frames)
    for (int k = 0; k < kCoefficients; ++k) stats.var[k] += (f[k] - stats.mean[k]) * (f[k] - stats.mean[k]) / (n - 1);
  // A floor keeps a near-constant coefficient (digital silence, a pure tone) from dividing by zero.
  for (auto &v : stats.var) v = std::max(v, 1e-3);
  stats.frames = frames.size();
  // Pitch statistics are set only when at least two frames had a pitch.
  if (pitches.size() >= 2) {
    const double m = static_cast<double>(pitches.size());
    for (double p : pitches) stats.pitch_mean += p / m;
    for (double p : pitches) stats.pitch_var += (p - stats.pitch_mean) * (p - stats.pitch_mean) / (m - 1);
    stats.pitch_var = std::max(stats.pitch_var, kMinPitchVar);
    stats.pitched_frames = pitches.size();
  }
  return stats;
}

// The symmetric Kullback–Leibler divergence between diagonal Gaussians, averaged over the
// dimensions. Identical stats give 0. Unit variances whose means differ by 1 give 1 in that
// dimension. Pitch is added as a weighted extra dimension only when both sides have enough pitched
// frames.
double voice_distance(const VoiceStats &a, const VoiceStats &b) {
  double sum = 0;
  const std::size_t k = std::min(a.mean.size(), b.mean.size());
  for (std::size_t i = 0; i < k; ++i) {
    double d = a.mean[i] - b.mean[i];
    sum += 0.5 * (a.var[i] / b.var[i] + b.var[i] / a.var[i] - 2) + 0.5 * d * d * (1 / a.var[i] + 1 / b.var[i]);
  }
  std::size_t dims = k;
  if (a.pitched_frames >= kMinPitchedFrames && b.pitched_frames >= kMinPitchedFrames) {
    double d = a.pitch_mean - b.pitch_mean;
    sum += kPitchWeight * (0.5 * (a.pitch_var / b.pitch_var + b.pitch_var / a.pitch_var - 2) +
                           0.5 * d * d * (1 / a.pitch_var + 1 / b.pitch_var));
    ++dims;
  }
  return dims ? sum / static_cast<double>(dims) : 0;
}

// Combines the stats as if both frame sets were one: means weighted by frame counts, and variance
// from the pooled second moments. Ten frames of mean 0 and variance 1 pooled with ten of mean 2
// and variance 1 give mean 1 and variance 3 − 1 = 2.
VoiceStats pooled(const VoiceStats &a, const VoiceStats &b) {
  VoiceStats out;
  const double na = static_cast<double>(a.frames), nb = static_cast<double>(b.frames), n = na + nb;
  if (n <= 0) return a;
  const std::size_t k = std::min(a.mean.size(), b.mean.size());
  out.mean.resize(k);
  out.var.resize(k);
  for (std::size_t i = 0; i < k; ++i) {
    out.mean[i] = (na * a.mean[i] + nb * b.mean[i]) / n;
    double second = (na * (a.var[i] + a.mean[i] * a.mean[i]) + nb * (b.var[i] + b.mean[i] * b.mean[i])) / n;
    out.var[i] = std::max(second - out.mean[i] * out.mean[i], 1e-3);
  }
  out.frames = a.frames + b.frames;
  const double pa = static_cast<double>(a.pitched_frames), pb = static_cast<double>(b.pitched_frames);
  if (pa + pb > 0) {
    out.pitch_mean = (pa * a.pitch_mean + pb * b.pitch_mean) / (pa + pb);
    double second = (pa * (a.pitch_var + a.pitch_mean * a.pitch_mean) + pb * (b.pitch_var + b.pitch_mean * b.pitch_mean)) /
                    (pa + pb);
    out.pitch_var = std::max(second - out.pitch_mean * out.pitch_mean, kMinPitchVar);
  }
  out.pitched_frames = a.pitched_frames + b.pitched_frames;
  return out;
}

namespace {

// Which of the judged pieces are the user's (see speaker_runs).
std::vector<bool> user_pieces(const std::vector<VoiceStats> &pieces, const VoiceStats &sample, double threshold,
                              double two_voices) {
  // The caller passes at least one piece, and with one piece the loop is skipped.
  const std::size_t n = pieces.size();
  // Agglomerative grouping: join the two nearest groups until two are left.
  std::vector<std::vector<std::size_t>> members(n);
  std::vector<VoiceStats> groups = pieces;
  for (std::size_t i = 0; i < n; ++i) members[i] = {i};
  // best_b is always greater than best_a, so erasing it leaves best_a's index valid. members stays
  // parallel to groups.
  while (groups.size() > 2) {
    std::size_t best_a = 0, best_b = 1;
    double best = 1e300;
    for (std::size_t a = 0; a < groups.size(); ++a)
      for (std::size_t b = a + 1; b < groups.size(); ++b)
        if (double d = voice_distance(groups[a], groups[b]); d < best) best = d, best_a = a, best_b = b;
    groups[best_a] = pooled(groups[best_a], groups[best_b]);
    members[best_a].insert(members[best_a].end(), members[best_b].begin(), members[best_b].end());
    groups.erase(groups.begin() + static_cast<long>(best_b));
    members.erase(members.begin() + static_cast<long>(best_b));
  }
  std::vector<bool> user(n, false);
  // Ties go to group 0.
  if (groups.size() == 2 && voice_distance(groups[0], groups[1]) >= two_voices) {
    std::size_t nearer = voice_distance(sample, groups[0]) <= voice_distance(sample, groups[1]) ? 0 : 1;
    for (std::size_t i : members[nearer]) user[i] = true;
    return user;
  }
  // One voice: the user's when the whole of it is near the sample.
  VoiceStats all = groups[0];
  for (std::size_t g = 1; g < groups.size(); ++g) all = pooled(all, groups[g]);
  bool mine = voice_distance(sample, all) < threshold;
  std::fill(user.begin(), user.end(), mine);
  return user;
}

}  // namespace

// Pieces that voice_stats cannot sum up are labelled afterwards from their neighbours.
std::vector<SpeakerRun> speaker_runs(std::span<const std::int16_t> clip, const VoiceStats &sample, double threshold,
                                     double two_voices) {
  auto pieces = split_at_pauses(clip);
  std::vector<std::optional<bool>> label(pieces.size());
  std::vector<VoiceStats> judged;
  std::vector<std::size_t> judged_piece;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (auto stats = voice_stats(clip.subspan(pieces[i].begin, pieces[i].size()))) {
      judged.push_back(std::move(*stats));
      judged_piece.push_back(i);
    }
  }
  if (!judged.empty()) {
    auto user = user_pieces(judged, sample, threshold, two_voices);
    for (std::size_t j = 0; j < judged.size(); ++j) label[judged_piece[j]] = user[j];
  }
  // Pieces too short to judge follow their neighbour.
  for (std::size_t i = 0; i < label.size(); ++i)
    if (!label[i] && i > 0) label[i] = label[i - 1];
  for (std::size_t i = label.size(); i-- > 0;)
    if (!label[i] && i + 1 < label.size()) label[i] = label[i + 1];

  std::vector<SpeakerRun> runs;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    // When no piece could be judged, every piece stays unlabelled and is given to the interviewer.
    bool user = label[i].value_or(false);
    // A run reaches from its first piece's begin to its last piece's end, so pauses inside a run
    // belong to it, while the gap between two runs belongs to neither.
    if (!runs.empty() && runs.back().user == user) runs.back().span.end = pieces[i].end;
    else runs.push_back({pieces[i], user});
  }
  return runs;
}

}  // namespace tv::hearing

#pragma once
// Signals for the echo canceller's tests and benchmark: recorded speech read from files, a room-like
// impulse response, the echo a microphone picks up from the speakers, and the figures that judge the
// result (echo return loss enhancement, correlation with the clean near end).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace torvel::echo_signals {

using Samples = std::vector<std::int16_t>;

// Recorded read speech at 16 kHz (Debian's pocketsphinx-testdata): several sentences of one reader, and
// "go forward ten meters" by another.
inline const std::string kSpeechDir = "/usr/share/pocketsphinx/test/data/";

// Mono 16-bit PCM from a WAV file (its "data" chunk) or a headerless .raw file.
inline Samples read_pcm16(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path + " (install pocketsphinx-testdata)");
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t offset = 0, size = bytes.size();
  if (bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0) {
    offset = 12;
    size = 0;
    while (offset + 8 <= bytes.size()) {
      std::uint32_t chunk = 0;
      std::memcpy(&chunk, bytes.data() + offset + 4, 4);
      if (std::memcmp(bytes.data() + offset, "data", 4) == 0) {
        offset += 8;
        size = std::min<std::size_t>(chunk, bytes.size() - offset);
        break;
      }
      offset += 8 + chunk + (chunk & 1);
    }
  }
  Samples out(size / 2);
  std::memcpy(out.data(), bytes.data() + offset, out.size() * 2);
  return out;
}

inline Samples joined(std::initializer_list<Samples> parts) {
  Samples out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Samples silence(double seconds, std::uint32_t rate = 16000) {
  return Samples(static_cast<std::size_t>(seconds * rate), 0);
}

// A small room: the direct path, then reflections as noise that decays by 60 dB over `rt60_ms`, about
// a third of the direct path's energy in all.
inline std::vector<float> room_response(std::uint32_t rate, double rt60_ms, unsigned seed) {
  const auto length = static_cast<std::size_t>(rt60_ms * rate / 1000.0);
  std::vector<float> h(std::max<std::size_t>(length, 1), 0.0f);
  std::mt19937 random(seed);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  h[0] = 1.0f;
  double tail = 0;
  const std::size_t first_reflection = rate / 400;  // 2.5 ms
  for (std::size_t i = first_reflection; i < h.size(); ++i) {
    const double decay = std::pow(10.0, -3.0 * static_cast<double>(i) / static_cast<double>(length));
    h[i] = noise(random) * static_cast<float>(decay);
    tail += static_cast<double>(h[i]) * h[i];
  }
  const auto scale = static_cast<float>(tail > 0 ? std::sqrt(0.33 / tail) : 0.0);
  for (std::size_t i = first_reflection; i < h.size(); ++i) h[i] *= scale;
  return h;
}

// What the microphone hears of `far`: through the room, `delay` samples late, at `gain`.
inline std::vector<float> echo_of(const Samples& far, const std::vector<float>& room, std::size_t delay,
                                  float gain) {
  std::vector<float> out(far.size() + delay + room.size(), 0.0f);
  for (std::size_t i = 0; i < far.size(); ++i) {
    if (far[i] == 0) continue;
    const float x = gain * static_cast<float>(far[i]);
    float* y = out.data() + i + delay;
    for (std::size_t k = 0; k < room.size(); ++k) y[k] += x * room[k];
  }
  return out;
}

// The microphone: echo plus the near end's own speech starting at `near_at`, `length` samples long.
inline Samples microphone(const std::vector<float>& echo, const Samples& near, std::size_t near_at,
                          std::size_t length) {
  Samples out(length, 0);
  for (std::size_t i = 0; i < length; ++i) {
    float v = i < echo.size() ? echo[i] : 0.0f;
    if (i >= near_at && i - near_at < near.size()) v += static_cast<float>(near[i - near_at]);
    out[i] = static_cast<std::int16_t>(std::clamp(v, -32768.0f, 32767.0f));
  }
  return out;
}

inline double energy(const Samples& x, std::size_t from, std::size_t to) {
  double e = 0;
  for (std::size_t i = from; i < std::min(to, x.size()); ++i) e += static_cast<double>(x[i]) * x[i];
  return e;
}

// Echo return loss enhancement over [from, to): how much weaker the echo is after the canceller, in dB.
inline double erle_db(const Samples& mic, const Samples& out, std::size_t from, std::size_t to) {
  return 10.0 * std::log10(std::max(energy(mic, from, to), 1.0) / std::max(energy(out, from, to), 1.0));
}

// Correlation coefficient of `out` over [at, at + clean.size()) with the clean near-end speech.
inline double correlation(const Samples& clean, const Samples& out, std::size_t at) {
  double xy = 0, xx = 0, yy = 0;
  for (std::size_t i = 0; i < clean.size() && at + i < out.size(); ++i) {
    const double x = clean[i], y = out[at + i];
    xy += x * y;
    xx += x * x;
    yy += y * y;
  }
  return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0.0;
}

// The best correlation over output lags of 0 to `max_lag` samples: the residual echo suppressor's
// overlapping windows delay what it processes by one frame.
inline double lagged_correlation(const Samples& clean, const Samples& out, std::size_t at, std::size_t max_lag) {
  double best = -1;
  for (std::size_t lag = 0; lag <= max_lag; ++lag) best = std::max(best, correlation(clean, out, at + lag));
  return best;
}

}  // namespace torvel::echo_signals

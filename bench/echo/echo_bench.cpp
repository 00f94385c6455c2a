// The microphone's echo canceller over a broad set of calls: each far-end voice's echo through a small
// room, at several delays and volumes, delivered in lockstep and with the captures' callbacks jittering
// by up to 10 ms. Prints ERLE after convergence (from the third second of the far end's speech to its
// end) by delay, volume, delivery and voice, and the canceller's CPU time per second of audio.
// usage: torvel_echo_bench far.wav [far.wav ...]

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../hearing/bench_text.h"
#include "echo_canceller.h"
#include "echo_signals.h"

using namespace torvel;
using namespace torvel::echo_signals;

namespace {

constexpr std::uint32_t kRate = 16000;
constexpr std::size_t kBuffer = 320;

struct Outcome {
  Samples out;
  double cpu = 0;
};

// The call's and the microphone's 20 ms buffers, each up to `jitter_ms` early or late.
Outcome run(const Samples& far, const Samples& mic, double jitter_ms, unsigned seed) {
  struct Event {
    double at;
    bool far;
  };
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> wobble(-jitter_ms, jitter_ms);
  std::vector<Event> events;
  for (std::size_t k = 0; k * kBuffer < mic.size(); ++k) {
    events.push_back({20.0 * k + wobble(random), true});
    events.push_back({20.0 * k + 7 + wobble(random), false});
  }
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.at < b.at; });
  EchoCanceller ec;
  const auto far_run = ec.far_begin(kRate);
  const auto near_run = ec.near_begin();
  Outcome o;
  o.out.reserve(mic.size());
  std::size_t next_far = 0, next_mic = 0;
  for (const auto& e : events) {
    std::size_t& next = e.far ? next_far : next_mic;
    const std::size_t n = std::min(kBuffer, mic.size() - next);
    const double start = bench::cpu_now();
    if (e.far) {
      ec.push_far(far_run, far.data() + next, n);
    } else {
      const std::size_t from = o.out.size();
      o.out.insert(o.out.end(), mic.begin() + next, mic.begin() + next + n);
      ec.cancel(near_run, o.out, from, kRate);
    }
    o.cpu += bench::cpu_now() - start;
    next += n;
  }
  return o;
}

std::string summary(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  char text[96];
  std::snprintf(text, sizeof text, "min %5.1f  median %5.1f  max %5.1f dB  (%zu calls)", v.front(), v[v.size() / 2],
                v.back(), v.size());
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s far.wav [far.wav ...]\n", argv[0]);
    return 2;
  }
  std::map<std::string, std::vector<double>> rows;
  std::vector<double> all;
  double cpu = 0, audio_seconds = 0;
  unsigned seed = 1;
  for (int f = 1; f < argc; ++f) {
    const std::string file = argv[f];
    const Samples voice = read_pcm16(file);
    const std::string name = file.substr(file.find_last_of('/') + 1);
    for (int delay_ms : {30, 80, 150, 250, 330}) {
      for (float gain : {0.25f, 0.5f, 1.0f}) {
        for (double jitter : {0.0, 10.0}) {
          const auto echo = echo_of(voice, room_response(kRate, 120, seed), delay_ms * kRate / 1000, gain);
          const std::size_t length = voice.size() + kRate;
          Samples far = voice;
          far.resize(length, 0);
          const Samples mic = microphone(echo, {}, 0, length);
          const Outcome o = run(far, mic, jitter, seed++);
          const double erle = erle_db(mic, o.out, 3 * kRate, voice.size());
          all.push_back(erle);
          rows["delay " + std::to_string(delay_ms) + " ms"].push_back(erle);
          rows["volume " + std::to_string(static_cast<int>(gain * 100)) + " %"].push_back(erle);
          rows[jitter > 0 ? "jitter 10 ms" : "lockstep"].push_back(erle);
          rows["voice " + name].push_back(erle);
          cpu += o.cpu;
          audio_seconds += static_cast<double>(mic.size()) / kRate;
        }
      }
    }
  }
  std::printf("ERLE after convergence, all: %s\n", summary(all).c_str());
  for (const auto& [row, values] : rows) std::printf("  %-44s %s\n", row.c_str(), summary(values).c_str());
  std::printf("canceller CPU: %.2f ms per second of audio (%.2f %% of a core), over %.0f s of audio\n",
              1000.0 * cpu / audio_seconds, 100.0 * cpu / audio_seconds, audio_seconds);
  return 0;
}

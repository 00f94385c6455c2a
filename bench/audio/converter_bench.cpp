// The capture converter's cost per input frame, against a plain pass that only sums the same buffer.
// Device buffers of 20 ms of 48 kHz stereo float, as a sound server delivers them; the converter does
// everything the data callback does: downmix, decimation, and a chunk (bytes + base64) every half second.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "stream_converter.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

int main(int argc, char** argv) {
  const int audio_seconds = argc > 1 ? std::atoi(argv[1]) : 600;
  constexpr int kRate = 48000, kChannels = 2, kFrames = kRate / 50;
  std::vector<float> buffer(kFrames * kChannels);
  for (int i = 0; i < kFrames; ++i) {
    const float v = 0.5f * std::sin(2.0f * 3.14159265f * 440.0f * i / kRate);
    buffer[2 * i] = v;
    buffer[2 * i + 1] = -v;
  }
  const long buffers = static_cast<long>(audio_seconds) * 50;
  const double frames = static_cast<double>(buffers) * kFrames;

  // Plain pass: one float add per sample, kept alive through a volatile sink.
  volatile float sink = 0;
  auto start = Clock::now();
  for (long b = 0; b < buffers; ++b) {
    float sum = 0;
    for (float s : buffer) sum += s;
    sink = sink + sum;
    buffer[b % buffer.size()] += 0.0f * sink;  // the compiler may not hoist the pass out of the loop
  }
  const double plain = seconds_since(start);

  torvel::StreamConverter converter("system", kRate, kChannels);
  std::size_t chunks = 0, pcm_chars = 0;
  start = Clock::now();
  for (long b = 0; b < buffers; ++b) {
    converter.push_f32(buffer.data(), buffer.size());
    if (auto chunk = converter.take_chunk()) {
      ++chunks;
      pcm_chars += chunk->pcm.size();
    }
  }
  const double convert = seconds_since(start);

  std::printf("converter: %d s of 48 kHz stereo float in 20 ms buffers, %zu chunks (%zu base64 chars)\n",
              audio_seconds, chunks, pcm_chars);
  std::printf("  plain summing pass  %.2f ns/frame\n", plain / frames * 1e9);
  std::printf("  converter           %.2f ns/frame  (%.1fx the plain pass, %.0fx faster than real time)\n",
              convert / frames * 1e9, convert / plain, audio_seconds / convert);
  return sink == 12345.0f ? 1 : 0;
}

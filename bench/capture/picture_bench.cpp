// What a picture costs before it leaves the program: scaling to 1600 pixels wide, PNG and base64, for
// common monitor sizes, on a screenshot-like image (flat panels with lines of "text").
// usage: torvel_capture_bench [rounds]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "capture/core/picture.h"

using torvel::capture::RgbaImage;

namespace {

// Alternating 640x360 light and dark panels, with noisy dark-on-light or light-on-dark "text" in
// bands of rows and in the first 300 of every 400 columns.
RgbaImage screenshot_like(uint32_t width, uint32_t height) {
  RgbaImage img{width, height, std::vector<uint8_t>(size_t{width} * height * 4)};
  // A fixed seed gives the same noise on every run, so timings stay comparable.
  std::mt19937 rng(7);
  for (uint32_t y = 0; y < height; ++y) {
    const bool text_row = (y / 18) % 3 != 2 && (y % 18) > 3 && (y % 18) < 15;
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = img.pixels.data() + (size_t{y} * width + x) * 4;
      const bool panel = (x / 640 + y / 360) % 2 == 0;
      uint8_t v = panel ? 245 : 30;
      // About one pixel in four is flipped (two low random bits both zero).
      if (text_row && (x % 400) < 300 && (rng() & 3) == 0) v = panel ? 40 : 220;
      // Blue is v/2 + 60: 245 gives 182, 30 gives 75.
      p[0] = v, p[1] = v, p[2] = static_cast<uint8_t>(v / 2 + 60), p[3] = 255;
    }
  }
  return img;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 10;
  const uint32_t sizes[][2] = {{1600, 900}, {1920, 1080}, {2560, 1440}, {3840, 2160}};
  for (const auto& s : sizes) {
    RgbaImage img = screenshot_like(s[0], s[1]);
    size_t text_bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
      auto out = torvel::capture::encode_for_page(img);
      if (!out.ok()) {
        std::fprintf(stderr, "encoding failed: %s\n", out.error().c_str());
        return 1;
      }
      text_bytes = out.value().size();
    }
    // Mean time of one encoding over all rounds.
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / rounds;
    const auto sent = torvel::capture::sent_size(s[0], s[1]);
    std::printf("picture %ux%u -> %ux%u: %.1f ms, %.0f KiB of base64\n", s[0], s[1], sent.width, sent.height, ms,
                text_bytes / 1024.0);
  }
  return 0;
}

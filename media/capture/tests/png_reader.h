/*
 * base64_decode turns text back into bytes, decode_png reads those bytes into RGBA with libpng's
 * simplified API, and decode_answer chains the two. pixel and Rgb let tests compare colours at a
 * point. Both decoders throw std::runtime_error on bad input, so a test fails at once rather than
 * comparing junk.
 */
#pragma once
// Test helper: base64 and PNG decoding, to look at what the page would receive.

#include <png.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "capture/core/picture.h"

namespace torvel::capture::testing {

inline std::string base64_decode(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  // Only padded input is accepted, and each group of four characters yields up to three bytes.
  if (text.size() % 4 != 0) throw std::runtime_error("base64 length is not a multiple of 4");
  std::string out;
  for (size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      // '=' is allowed only in positions 2 and 3 of the last group. Any real character after
      // padding throws, so 'Zg=a' is rejected.
      if (text[i + k] == '=' && i + 4 == text.size() && k >= 2) {
        v[k] = 0;
        ++pad;
      } else if ((v[k] = value(text[i + k])) < 0 || pad) {
        throw std::runtime_error("not base64");
      }
    }
    // Four 6-bit values pack into 24 bits. One '=' drops the last byte and two drop the last two,
    // so 'Zg==' yields one byte.
    const unsigned n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out += static_cast<char>(n >> 16);
    if (pad < 2) out += static_cast<char>((n >> 8) & 0xff);
    if (pad < 1) out += static_cast<char>(n & 0xff);
  }
  return out;
}

inline RgbaImage decode_png(const std::string& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) throw std::runtime_error(image.message);
  // Setting format after begin_read makes libpng convert any PNG colour type and depth to 8-bit
  // RGBA.
  image.format = PNG_FORMAT_RGBA;
  RgbaImage out;
  out.width = image.width;
  out.height = image.height;
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 lets libpng use the packed width*4 stride, which matches RgbaImage's layout.
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) throw std::runtime_error(image.message);
  return out;
}

// The page's view: base64 text of a PNG, decoded to pixels.
inline RgbaImage decode_answer(const std::string& base64) { return decode_png(base64_decode(base64)); }

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

inline Rgb pixel(const RgbaImage& image, uint32_t x, uint32_t y) {
  // There is no bounds check, so x and y must lie inside the image.
  const uint8_t* p = image.pixels.data() + (size_t{y} * image.width + x) * 4;
  return {p[0], p[1], p[2]};
}

}  // namespace torvel::capture::testing

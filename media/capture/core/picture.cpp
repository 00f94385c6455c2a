#include "picture.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>

#include <png.h>
#include <stb_image_resize.h>

namespace torvel::capture {

RgbaImage rgba_from_premultiplied_argb32(const uint8_t* data, uint32_t width, uint32_t height, size_t stride) {
  RgbaImage out;
  out.width = width;
  out.height = height;
  out.pixels.resize(static_cast<size_t>(width) * height * 4);
  uint8_t* to = out.pixels.data();
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = data + y * stride;
    for (uint32_t x = 0; x < width; ++x, to += 4) {
      uint32_t word;
      std::memcpy(&word, row + x * 4, sizeof word);
      const uint32_t a = word >> 24;
      const uint32_t channel[3] = {(word >> 16) & 0xff, (word >> 8) & 0xff, word & 0xff};
      for (int c = 0; c < 3; ++c) {
        // Undoes the premultiplication, rounded; a fully transparent pixel has no colour left.
        to[c] = a == 0 ? 0 : static_cast<uint8_t>(std::min<uint32_t>(255, (channel[c] * 255 + a / 2) / a));
      }
      to[3] = static_cast<uint8_t>(a);
    }
  }
  return out;
}

Size sent_size(uint32_t width, uint32_t height) {
  if (width <= kLargestWidth) return {width, height};
  const float scaled = static_cast<float>(height) * static_cast<float>(kLargestWidth) / static_cast<float>(width);
  const auto h = static_cast<uint32_t>(scaled);
  return {kLargestWidth, h < 1 ? 1 : h};
}

Result<RgbaImage> resize_triangle(const RgbaImage& image, Size size) {
  if (image.width == 0 || image.height == 0 || size.width == 0 || size.height == 0 ||
      image.pixels.size() != size_t{image.width} * image.height * 4) {
    return Result<RgbaImage>::failure("the picture has no pixels to scale");
  }
  RgbaImage out;
  out.width = size.width;
  out.height = size.height;
  out.pixels.resize(size_t{size.width} * size.height * 4);
  // Screen pixels are stored values, not light: resample them as they are (no sRGB conversion), and
  // every channel on its own, alpha included (no premultiplying: screen pictures are opaque).
  const int ok = stbir_resize_uint8_generic(image.pixels.data(), static_cast<int>(image.width),
                                            static_cast<int>(image.height), 0, out.pixels.data(),
                                            static_cast<int>(size.width), static_cast<int>(size.height), 0, 4,
                                            STBIR_ALPHA_CHANNEL_NONE, 0,
                                            STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_LINEAR, nullptr);
  if (!ok) return Result<RgbaImage>::failure("the picture could not be scaled");
  return out;
}

namespace {

struct PngWrite {
  std::string bytes;
  std::string error;
  std::jmp_buf jump;
};

void png_fail(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngWrite*>(png_get_error_ptr(png));
  state->error = message ? message : "PNG encoding failed";
  std::longjmp(state->jump, 1);
}

void png_warn(png_structp, png_const_charp) {}

void png_append(png_structp png, png_bytep data, png_size_t length) {
  static_cast<PngWrite*>(png_get_io_ptr(png))->bytes.append(reinterpret_cast<const char*>(data), length);
}

void png_no_flush(png_structp) {}

}  // namespace

Result<std::string> encode_png(const RgbaImage& image) {
  if (image.pixels.size() != size_t{image.width} * image.height * 4) {
    return Result<std::string>::failure("the picture's pixels do not match its size");
  }
  PngWrite state;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, &png_fail, &png_warn);
  if (!png) return Result<std::string>::failure("the PNG encoder could not start");
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return Result<std::string>::failure("the PNG encoder could not start");
  }
  // No object with a destructor lives between here and the longjmp targets below.
  if (setjmp(state.jump)) {
    png_destroy_write_struct(&png, &info);
    return Result<std::string>::failure(state.error);
  }
  png_set_write_fn(png, &state, &png_append, &png_no_flush);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The fastest zlib level: screenshots of flat interface panels lose little size with it, and the
  // encode is several times quicker than the default (bench/capture).
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  const size_t stride = size_t{image.width} * 4;
  for (uint32_t y = 0; y < image.height; ++y) {
    png_write_row(png, const_cast<png_bytep>(image.pixels.data() + y * stride));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::move(state.bytes);
}

std::string base64_encode(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t n = (uint32_t{static_cast<uint8_t>(bytes[i])} << 16) |
                       (uint32_t{static_cast<uint8_t>(bytes[i + 1])} << 8) | static_cast<uint8_t>(bytes[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t n = uint32_t{static_cast<uint8_t>(bytes[i])} << 16;
    if (rest == 2) n |= uint32_t{static_cast<uint8_t>(bytes[i + 1])} << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

Result<std::string> encode_for_page(const RgbaImage& image) {
  const Size size = sent_size(image.width, image.height);
  Result<std::string> png = Result<std::string>::failure("");
  if (size == Size{image.width, image.height}) {
    png = encode_png(image);
  } else {
    auto scaled = resize_triangle(image, size);
    if (!scaled.ok()) return Result<std::string>::failure(scaled.error());
    png = encode_png(scaled.value());
  }
  if (!png.ok()) return png;
  return base64_encode(png.value());
}

}  // namespace torvel::capture

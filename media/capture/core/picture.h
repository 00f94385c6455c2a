#pragma once
// Still pictures of the screen and of the program's own window, as the page receives them: a PNG with
// 8-bit RGBA pixels, at most 1600 pixels wide, as base64 text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torvel::capture {

struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4 bytes, rows top to bottom
};

// A value or the text of what went wrong.
template <typename T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  static Result failure(std::string error) {
    Result r;
    r.error_ = std::move(error);
    return r;
  }
  bool ok() const { return value_.has_value(); }
  T& value() { return *value_; }
  const T& value() const { return *value_; }
  const std::string& error() const { return error_; }

 private:
  Result() = default;
  std::optional<T> value_;
  std::string error_;
};

inline constexpr uint32_t kLargestWidth = 1600;

struct Size {
  uint32_t width;
  uint32_t height;
  bool operator==(const Size&) const = default;
};

// The size a picture is sent at: unchanged up to 1600 pixels wide; wider ones are scaled to 1600 and
// max(1, h × 1600 ÷ w), computed in 32-bit floats and truncated.
Size sent_size(uint32_t width, uint32_t height);

// Resampling with a triangle (linear) filter whose support widens with the reduction.
Result<RgbaImage> resize_triangle(const RgbaImage& image, Size size);

// A drawing's pixels as 32-bit words of premultiplied alpha, red, green and blue (from the high byte
// down), in the machine's byte order, rows `stride` bytes apart: straight RGBA.
RgbaImage rgba_from_premultiplied_argb32(const uint8_t* data, uint32_t width, uint32_t height, size_t stride);

// PNG, 8-bit RGBA. The encoder's error text on failure.
Result<std::string> encode_png(const RgbaImage& image);

// RFC 4648 base64, standard alphabet, with padding, no line breaks.
std::string base64_encode(std::string_view bytes);

// The whole chain: scale when too wide, PNG, base64.
Result<std::string> encode_for_page(const RgbaImage& image);

}  // namespace torvel::capture

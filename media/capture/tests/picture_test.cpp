/*
 * Tests for the picture pipeline: the 1600-pixel width cap on sent sizes, triangle-filter
 * resizing, conversion of premultiplied ARGB drawing rows to straight RGBA, PNG encoding, base64
 * encoding, and encode_for_page, which chains them. Most results are decoded again with the
 * png_reader.h helpers, so a test sees what a page would receive. The functions under test return
 * a Result whose ok() is checked before value() or error() is read.
 */
#include <array>
#include <cstring>

#include <gtest/gtest.h>

#include "capture/core/picture.h"
#include "png_reader.h"

namespace torvel::capture {
namespace {

using testing::decode_answer;
using testing::decode_png;
using testing::pixel;
using testing::Rgb;

// Builds a w×h opaque image of one colour, four RGBA bytes per pixel; the size_t casts keep w*h
// from wrapping in 32 bits for large sizes.
RgbaImage solid(uint32_t w, uint32_t h, Rgb c) {
  RgbaImage img{w, h, {}};
  img.pixels.reserve(size_t{w} * h * 4);
  for (size_t i = 0; i < size_t{w} * h; ++i) img.pixels.insert(img.pixels.end(), {c.r, c.g, c.b, 255});
  return img;
}

// The table pins the rule: widths up to 1600 pass through, and wider ones become 1600 with height
// scaled by 1600/w, truncated, and at least 1. For example, 2560x1440 gives 1440*1600/2560 = 900.
TEST(SentSize, WidthCapAndHeightRule) {
  struct Case {
    uint32_t w, h;
    Size sent;
  } cases[] = {
      {2560, 1440, {1600, 900}},
      {1920, 1080, {1600, 900}},
      {1600, 1200, {1600, 1200}},  // at the cap: unchanged
      {800, 600, {800, 600}},
      {1601, 1, {1600, 1}},        // 0.999… truncates to 0, then at least 1
      {10000, 3, {1600, 1}},       // 0.48 → 1, never 0
      {3000, 1000, {1600, 533}},   // 533.33 truncated toward zero
      {3840, 2160, {1600, 900}},
  };
  // Streaming the input size makes a failing row name the case it came from.
  for (const auto& c : cases) EXPECT_EQ(sent_size(c.w, c.h), c.sent) << c.w << "x" << c.h;
}

TEST(Resize, TriangleFilterAveragesNeighbours) {
  // Alternating black and white columns halved: a box or triangle filter gives grey, nearest-neighbour
  // would keep black or white.
  RgbaImage stripes{3200, 4, {}};
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < 3200; ++x) {
      // Even columns are black and odd ones white, so each pair of source columns averages to
      // 127.5.
      const uint8_t v = x % 2 ? 255 : 0;
      stripes.pixels.insert(stripes.pixels.end(), {v, v, v, 255});
    }
  }
  auto half = resize_triangle(stripes, {1600, 2});
  ASSERT_TRUE(half.ok()) << half.error();
  EXPECT_EQ(half.value().pixels.size(), 1600u * 2 * 4);
  // With a tolerance of 3, any red value from 125 to 131 passes around the 127.5 average.
  for (uint32_t x : {1u, 400u, 800u, 1598u}) {
    const Rgb p = pixel(half.value(), x, 1);
    EXPECT_NEAR(p.r, 128, 3) << x;
    // Alpha of pixel x in row 1 is at byte (1600 + x) * 4 + 3; resizing must keep it opaque.
    EXPECT_EQ(half.value().pixels[(1600 + x) * 4 + 3], 255);
  }
  // A flat colour stays exactly that colour.
  auto flat = resize_triangle(solid(2400, 10, {10, 200, 30}), {1600, 6});
  ASSERT_TRUE(flat.ok());
  // Exact equality needs the filter weights at this pixel to add up to one with no rounding drift.
  EXPECT_EQ(pixel(flat.value(), 777, 3), (Rgb{10, 200, 30}));
}

// Both an empty image and a 10x10 image holding 12 bytes instead of the 400 it needs must be
// refused, by the resizer and by the PNG encoder.
TEST(Resize, RejectsEmptyOrInconsistentPictures) {
  EXPECT_FALSE(resize_triangle(RgbaImage{}, {10, 10}).ok());
  RgbaImage short_buffer{10, 10, std::vector<uint8_t>(12)};
  EXPECT_FALSE(resize_triangle(short_buffer, {5, 5}).ok());
  EXPECT_FALSE(encode_png(short_buffer).ok());
}

// A drawing's rows as the drawing library keeps them: premultiplied words in the machine's byte order,
// rows padded past their last pixel.
TEST(Drawing, PremultipliedWordsBecomeStraightRgba) {
  // Each word is ARGB with alpha in the top byte. In 0x80102040, alpha is 128 and the
  // premultiplied 0x10, 0x20, 0x40 divide back to about 0x20, 0x40, 0x80. In 0x01010101, 1*255/1
  // gives 255.
  struct Case {
    uint32_t word;
    std::array<uint8_t, 4> rgba;
  } cases[] = {
      {0xff2040d0, {0x20, 0x40, 0xd0, 255}},  // opaque: unchanged
      {0x80102040, {0x20, 0x40, 0x80, 128}},  // half covered: the colour comes back
      {0x00000000, {0, 0, 0, 0}},              // transparent
      {0x01010101, {255, 255, 255, 1}},        // faint white stays white
  };
  const uint32_t width = 2, height = 2;
  const size_t stride = 12;  // one padding word per row
  for (const auto& c : cases) {
    // Filling with 0xee leaves the padding word as visible junk, so a conversion that read it as a
    // pixel would fail the checks.
    std::vector<uint8_t> rows(stride * height, 0xee);
    for (uint32_t y = 0; y < height; ++y) {
      // memcpy stores the word in native byte order, as the drawing library's rows hold it.
      for (uint32_t x = 0; x < width; ++x) std::memcpy(rows.data() + y * stride + x * 4, &c.word, 4);
    }
    const RgbaImage image = rgba_from_premultiplied_argb32(rows.data(), width, height, stride);
    ASSERT_EQ(image.pixels.size(), size_t{width} * height * 4);
    for (size_t p = 0; p < size_t{width} * height; ++p) {
      EXPECT_EQ((std::array<uint8_t, 4>{image.pixels[p * 4], image.pixels[p * 4 + 1], image.pixels[p * 4 + 2],
                                        image.pixels[p * 4 + 3]}),
                c.rgba)
          << std::hex << c.word << " pixel " << p;
    }
  }
}

TEST(Png, RoundTripsRgbaPixels) {
  // Six pixels, including half and zero alpha, show that straight alpha and colour survive the
  // round trip unchanged.
  RgbaImage img{3, 2, {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 1, 2, 3, 4, 250, 251, 252, 253, 9, 8, 7, 6}};
  auto png = encode_png(img);
  ASSERT_TRUE(png.ok()) << png.error();
  const std::string& bytes = png.value();
  // Bit depth and colour type sit at bytes 24 and 25: 8 bytes of signature, 4 of chunk length, 4
  // of the IHDR type, then 4 each of width and height.
  ASSERT_GT(bytes.size(), 26u);
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(static_cast<uint8_t>(bytes[24]), 8);  // bit depth
  EXPECT_EQ(static_cast<uint8_t>(bytes[25]), 6);  // colour type: RGBA
  RgbaImage back = decode_png(bytes);
  EXPECT_EQ(back.width, 3u);
  EXPECT_EQ(back.height, 2u);
  EXPECT_EQ(back.pixels, img.pixels);
}

TEST(Png, EncoderErrorsBecomeText) {
  auto png = encode_png(RgbaImage{0, 0, {}});  // PNG has no zero-sized images
  ASSERT_FALSE(png.ok());
  EXPECT_FALSE(png.error().empty());
}

// The empty input and the six growing prefixes cover zero, one and two padding characters. The
// three high bytes produce '+' and '/', which only the standard alphabet uses.
TEST(Base64, Rfc4648Vectors) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xfb\xff\xfe", 3), "+//+"},
  };
  for (const auto& c : cases) EXPECT_EQ(base64_encode(c.in), c.out) << c.in;
}

// A 2000x1000 picture is over the cap, so it should arrive as 1600 by 1000*1600/2000 = 800.
TEST(EncodeForPage, WidePicturesArriveScaledAsBase64Png) {
  RgbaImage wide = solid(2000, 1000, {0, 0, 255});
  for (uint32_t y = 0; y < 1000; ++y) {
    for (uint32_t x = 0; x < 1000; ++x) {
      uint8_t* p = wide.pixels.data() + (size_t{y} * 2000 + x) * 4;
      // The blue pixel 0,0,255 becomes 255,0,0 once red is set and blue cleared.
      p[0] = 255, p[2] = 0;  // left half red
    }
  }
  auto text = encode_for_page(wide);
  ASSERT_TRUE(text.ok()) << text.error();
  // Any character outside the standard base64 alphabet and '=' makes find_first_not_of return a
  // position and fail.
  EXPECT_EQ(text.value().find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);
  RgbaImage got = decode_answer(text.value());
  EXPECT_EQ(got.width, 1600u);
  EXPECT_EQ(got.height, 800u);
  // Columns 100 and 1500 lie far from the red/blue boundary at 800, so filter blending there
  // cannot reach them.
  EXPECT_EQ(pixel(got, 100, 400), (Rgb{255, 0, 0}));
  EXPECT_EQ(pixel(got, 1500, 400), (Rgb{0, 0, 255}));

  RgbaImage small = solid(640, 480, {1, 2, 3});
  RgbaImage same = decode_answer(encode_for_page(small).value());
  // Identical pixels show that a picture within the cap is neither resized nor altered.
  EXPECT_EQ(same.pixels, small.pixels);
}

}  // namespace
}  // namespace torvel::capture

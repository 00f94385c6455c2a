/*
 * Tests what StreamConverter is expected to do. It picks an output rate of at most 16000 and a
 * fractional step of input frames per output. It averages each frame's channels and each group of
 * frames into one int16 sample scaled to ±32767. It hands out base64 little-endian PCM chunks once
 * take_chunk finds half a second of output buffered. decode_pcm turns a chunk back into samples so
 * that sizes and values can be checked exactly.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "base64.h"
#include "stream_converter.h"

namespace torvel {
namespace {

// Reassembles each byte pair low byte first, so bytes 0xE7, 0x03 give 999. A trailing odd byte is
// flagged by the size check and then skipped by the loop bound.
std::vector<std::int16_t> decode_pcm(const std::string& pcm) {
  auto bytes = base64_decode(pcm);
  EXPECT_TRUE(bytes.has_value());
  EXPECT_EQ(bytes->size() % 2, 0u);
  std::vector<std::int16_t> out;
  for (std::size_t i = 0; i + 1 < bytes->size(); i += 2) {
    out.push_back(static_cast<std::int16_t>((*bytes)[i] | ((*bytes)[i + 1] << 8)));
  }
  return out;
}

// The step is device rate over output rate, for example 44100 / 16000 = 2.75625. A zero device
// rate and zero channels still give a usable converter, with rate 1, step 1 and one channel.
TEST(StreamConverter, DerivesOutputRateAndStepFromTheDevice) {
  struct Case {
    std::uint32_t device_rate, channels;
    std::uint32_t rate;
    double step;
    std::size_t channels_used;
  } cases[] = {
      {48000, 2, 16000, 3.0, 2}, {44100, 2, 16000, 2.75625, 2}, {16000, 1, 16000, 1.0, 1},
      {8000, 1, 8000, 1.0, 1},   {0, 0, 1, 1.0, 1},
  };
  for (const auto& c : cases) {
    StreamConverter conv("mic", c.device_rate, c.channels);
    EXPECT_EQ(conv.rate, c.rate) << c.device_rate;
    EXPECT_DOUBLE_EQ(conv.step, c.step) << c.device_rate;
    EXPECT_EQ(conv.channels, c.channels_used) << c.device_rate;
    // At least one second of output is reserved up front, which the buffer-reuse test below relies
    // on.
    EXPECT_GE(conv.samples.capacity(), c.rate);
  }
}

// A sound server is asked for the chunks' own rate; a device opened directly keeps its rate and the box
// average does the rest. Channels and format are the device's either way.
TEST(StreamConverter, AResamplingLayerIsAskedForTheChunksRate) {
  // Whichever rate is asked for, the converter built from it ends at min(device, 16000). A direct
  // 44100 stream is reduced by the step 2.75625, and a resampled one arrives at 16000 with step 1.
  struct Case {
    std::uint32_t device_rate;
    bool resamples;
    std::uint32_t asked;
  } cases[] = {
      {44100, true, 16000}, {48000, true, 16000}, {96000, true, 16000}, {16000, true, 16000},
      {11025, true, 11025}, {8000, true, 8000},   {44100, false, 44100}, {48000, false, 48000},
  };
  for (const auto& c : cases) {
    const StreamConfig asked = stream_config({c.device_rate, 2, SampleFormat::I16}, c.resamples);
    EXPECT_EQ(asked.rate, c.asked) << c.device_rate << (c.resamples ? " resampled" : " direct");
    EXPECT_EQ(asked.channels, 2u);
    EXPECT_EQ(asked.format, SampleFormat::I16);
    EXPECT_EQ(StreamConverter("mic", asked.rate, asked.channels).rate, std::min(c.device_rate, 16000u));
  }
}

TEST(StreamConverter, StereoFloatAt48kAveragesThreeFrameMeans) {
  StreamConverter conv("system", 48000, 2);
  // Frame means 0.1, 0.2, 0.6 -> output 0.3; then 1.0 three times -> 32767.
  const std::vector<float> buffer = {0.0f, 0.2f, 0.4f, 0.0f, 0.6f, 0.6f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  conv.push_f32(buffer.data(), buffer.size());
  ASSERT_EQ(conv.samples.size(), 2u);
  // Expected values truncate the float product, as the converter does, rather than rounding it.
  EXPECT_EQ(conv.samples[0], static_cast<std::int16_t>(0.3f * 32767.0f));
  EXPECT_EQ(conv.samples[1], 32767);
}

// A step of 2.75625 makes each output cover two or three inputs, depending on the fraction carried
// from earlier outputs.
TEST(StreamConverter, At44100GroupsOfThreeAndTwoFollowTheCarriedFraction) {
  StreamConverter conv("mic", 44100, 1);
  std::vector<float> ramp(4420);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 8192.0f;
  conv.push_f32(ramp.data(), ramp.size());
  ASSERT_EQ(conv.samples.size(), 1603u);  // 4420 / 2.75625 = 1603.6

  // Output k closes once the input count reaches (k + 1) * step: it covers inputs
  // [ceil(k * step), ceil((k + 1) * step)). Where k * step is a whole number (every 160 outputs) the
  // carried fraction may sit a rounding error either side of it, so those groups are not checked.
  const double step = 44100.0 / 16000.0;
  auto near_whole = [](double v) { return std::abs(v - std::round(v)) < 1e-6; };
  int threes = 0, twos = 0;
  for (std::size_t k = 0; k < conv.samples.size(); ++k) {
    // 160 * 2.75625 = 441, so k * step is whole exactly at multiples of 160, including k = 0.
    if (near_whole(k * step) || near_whole((k + 1) * step)) continue;
    // For example k = 1 covers ceil(2.75625) = 3 up to ceil(5.5125) = 6, which is three inputs.
    const auto first = static_cast<std::size_t>(std::ceil(k * step));
    const auto end = static_cast<std::size_t>(std::ceil((k + 1) * step));
    const std::size_t n = end - first;
    (n == 3 ? threes : twos)++;
    ASSERT_TRUE(n == 2 || n == 3);
    double mean = 0;
    for (std::size_t i = first; i < end; ++i) mean += ramp[i];
    mean /= static_cast<double>(n);
    // The tolerance of one absorbs float accumulation in the converter against the double mean
    // here.
    EXPECT_NEAR(conv.samples[k], std::trunc(mean * 32767.0), 1.0) << "output " << k;
  }
  EXPECT_GT(twos, 0);
  // The average group size of 2.75625 means about three groups in four hold three inputs.
  EXPECT_GT(threes, twos);
}

// At 8000 the rate is kept and the step is 1, so half a second is 4000 samples.
TEST(StreamConverter, At8kEveryInputIsAnOutputAndChunksStartAt4000) {
  StreamConverter conv("mic", 8000, 1);
  std::vector<std::int16_t> buffer(3999, 1000);
  conv.push_i16(buffer.data(), buffer.size());
  EXPECT_EQ(conv.samples.size(), 3999u);
  // 3999 samples fall one short of the threshold.
  EXPECT_FALSE(conv.take_chunk().has_value());

  const std::int16_t one = -1000;
  conv.push_i16(&one, 1);
  auto chunk = conv.take_chunk();
  ASSERT_TRUE(chunk.has_value());
  EXPECT_EQ(chunk->rate, 8000u);
  const auto pcm = decode_pcm(chunk->pcm);
  ASSERT_EQ(pcm.size(), 4000u);
  // 1000 / 32768 * 32767 truncates to 999.
  EXPECT_EQ(pcm.front(), 999);
  // -1000 / 32768 * 32767 is about -999.97, which truncates toward zero to -999.
  EXPECT_EQ(pcm.back(), -999);
  EXPECT_TRUE(conv.samples.empty());
}

// At 16000 the step is 1, so each frame is one output. The frame (0.2, 0.4) gives 0.3, and the
// lone 0.6 is divided by its one sample, not by the channel count.
TEST(StreamConverter, OddLengthStereoBufferAveragesItsLastFrameOverOneSample) {
  StreamConverter conv("mic", 16000, 2);
  const std::vector<float> buffer = {0.2f, 0.4f, 0.6f};
  conv.push_f32(buffer.data(), buffer.size());
  ASSERT_EQ(conv.samples.size(), 2u);
  EXPECT_EQ(conv.samples[0], static_cast<std::int16_t>(0.3f * 32767.0f));
  EXPECT_EQ(conv.samples[1], static_cast<std::int16_t>(0.6f * 32767.0f));
}

// Integers are scaled by 32767 / 32768 and truncated, so 32767 gives 32766 and -32768 gives
// -32767. Floats are clamped to ±1. u16 is first shifted down by 32768, so 0 behaves like -32768
// and 65535 like 32767.
TEST(StreamConverter, FullScaleInputOfEveryFormatStaysWithinPlusMinus32767) {
  struct Case {
    const char* what;
    std::function<void(StreamConverter&)> feed;
    std::int16_t expected;
  } cases[] = {
      {"f32 +1", [](StreamConverter& c) { float s = 1.0f; c.push_f32(&s, 1); }, 32767},
      {"f32 -1", [](StreamConverter& c) { float s = -1.0f; c.push_f32(&s, 1); }, -32767},
      {"f32 over", [](StreamConverter& c) { float s = 4.0f; c.push_f32(&s, 1); }, 32767},
      {"f32 under", [](StreamConverter& c) { float s = -4.0f; c.push_f32(&s, 1); }, -32767},
      {"i16 min", [](StreamConverter& c) { std::int16_t s = -32768; c.push_i16(&s, 1); }, -32767},
      {"i16 max", [](StreamConverter& c) { std::int16_t s = 32767; c.push_i16(&s, 1); }, 32766},
      {"i32 min", [](StreamConverter& c) { std::int32_t s = std::numeric_limits<std::int32_t>::min(); c.push_i32(&s, 1); }, -32767},
      {"i32 max", [](StreamConverter& c) { std::int32_t s = std::numeric_limits<std::int32_t>::max(); c.push_i32(&s, 1); }, 32767},
      {"u16 zero", [](StreamConverter& c) { std::uint16_t s = 0; c.push_u16(&s, 1); }, -32767},
      {"u16 mid", [](StreamConverter& c) { std::uint16_t s = 32768; c.push_u16(&s, 1); }, 0},
      {"u16 max", [](StreamConverter& c) { std::uint16_t s = 65535; c.push_u16(&s, 1); }, 32766},
  };
  for (const auto& c : cases) {
    StreamConverter conv("mic", 16000, 1);
    c.feed(conv);
    ASSERT_EQ(conv.samples.size(), 1u) << c.what;
    EXPECT_EQ(conv.samples[0], c.expected) << c.what;
  }
}

TEST(StreamConverter, PushByFormatRefusesTheUnsupportedOnes) {
  StreamConverter conv("mic", 16000, 1);
  const std::int16_t s16 = 16384;
  EXPECT_TRUE(conv.push(SampleFormat::I16, &s16, 1));
  // 16384 / 32768 * 32767 = 16383.5, which truncates to 16383.
  EXPECT_EQ(conv.samples.back(), 16383);
  const std::uint8_t u8 = 0;
  for (auto f : {SampleFormat::U8, SampleFormat::I8, SampleFormat::I64, SampleFormat::U32, SampleFormat::U64,
                 SampleFormat::F64}) {
    EXPECT_FALSE(conv.push(f, &u8, 1)) << sample_format_name(f);
  }
  // Refused formats append nothing.
  EXPECT_EQ(conv.samples.size(), 1u);
}

// At 48000 stereo, 960 frames divided by a step of 3 give 320 outputs. The first chunk is taken
// after 25 buffers (8000 samples) and the next after 50, leaving 60 * 320 - 16000 = 3200 buffered.
TEST(StreamConverter, ChunksHoldHalfASecondOrMoreAndReuseTheBuffer) {
  StreamConverter conv("test-mic", 48000, 2);
  // Pointer and capacity are compared on every pass. This shows that take_chunk empties the buffer
  // without freeing it, and that 8000 pending samples stay within the reserved 16000.
  const auto* storage = conv.samples.data();
  const auto capacity = conv.samples.capacity();
  // 20 ms device buffers: 960 stereo frames -> 320 outputs each. 25 buffers = 8000 outputs.
  std::vector<float> buffer(960 * 2);
  for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = std::sin(static_cast<float>(i) * 0.01f) * 0.5f;
  std::vector<std::size_t> chunk_sizes;
  for (int b = 0; b < 60; ++b) {
    conv.push_f32(buffer.data(), buffer.size());
    if (auto chunk = conv.take_chunk()) {
      EXPECT_EQ(chunk->source, "test-mic");
      EXPECT_EQ(chunk->rate, 16000u);
      chunk_sizes.push_back(decode_pcm(chunk->pcm).size());
      const auto json = to_json(*chunk);
      EXPECT_EQ(json.size(), 3u);
      EXPECT_EQ(json["source"], "test-mic");
      EXPECT_EQ(json["rate"], 16000);
      EXPECT_EQ(json["pcm"], chunk->pcm);
    }
    // Appending never reallocates in normal operation.
    EXPECT_EQ(conv.samples.data(), storage);
    EXPECT_EQ(conv.samples.capacity(), capacity);
  }
  EXPECT_EQ(chunk_sizes, (std::vector<std::size_t>{8000, 8000}));
  EXPECT_EQ(conv.samples.size(), 60u * 320 - 16000);
}

// All 12345 samples pushed in one call come out as one chunk; nothing is split off at the
// threshold.
TEST(StreamConverter, ThresholdIsTestedOnlyWhenTakingAChunk) {
  StreamConverter conv("mic", 16000, 1);
  std::vector<float> big(12345, 0.25f);
  conv.push_f32(big.data(), big.size());
  auto chunk = conv.take_chunk();
  ASSERT_TRUE(chunk.has_value());
  const auto pcm = decode_pcm(chunk->pcm);
  ASSERT_EQ(pcm.size(), 12345u);
  EXPECT_EQ(pcm[0], static_cast<std::int16_t>(0.25f * 32767.0f));
}

}  // namespace
}  // namespace torvel

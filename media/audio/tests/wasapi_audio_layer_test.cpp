// The WASAPI layer against real endpoints. Under Wine these are a private PulseAudio server's null sinks
// (scripts/windows/with-pulse.sh): "Speakers" plays a 440 Hz tone, and the "Monitor of …" capture
// endpoints carry what each sink plays. Wine cannot capture a render endpoint in loopback, so the call's
// capture path is recorded from the speakers' monitor there; on Windows the loopback case runs too.
// Wine also keeps a removed PulseAudio device listed and its stream running, so the loss of a device
// (AUDCLNT_E_DEVICE_INVALIDATED) cannot be caused here.

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <algorithm>
#include <mutex>
#include <thread>

#include "wasapi_audio_layer.h"

namespace torvel {
namespace {

using namespace std::chrono_literals;

std::optional<AudioEndpoint> find(WasapiAudioLayer& layer, EndpointKind kind, const std::string& name_part) {
  auto all = layer.endpoints();
  if (!all) return std::nullopt;
  for (const auto& e : *all) {
    if (e.kind == kind && e.name && e.name->find(name_part) != std::string::npos) return e;
  }
  return std::nullopt;
}

// What a stream delivered, as floats of its first channel, and its failure if any.
struct Recording {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<float> first_channel;
  std::optional<std::pair<StreamFault, std::string>> failure;

  AudioDataCallback data(StreamConfig config) {
    return [this, config](const void* data, std::size_t count) {
      std::lock_guard lock(mutex);
      for (std::size_t i = 0; i < count; i += config.channels) {
        first_channel.push_back(config.format == SampleFormat::F32
                                    ? static_cast<const float*>(data)[i]
                                    : static_cast<const std::int16_t*>(data)[i] / 32768.0f);
      }
      changed.notify_all();
    };
  }
  AudioErrorCallback error() {
    return [this](StreamFault fault, const std::string& text) {
      std::lock_guard lock(mutex);
      failure.emplace(fault, text);
      changed.notify_all();
    };
  }
  bool wait_for_samples(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [&] { return first_channel.size() >= count; });
  }
  bool wait_for_failure(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [&] { return failure.has_value(); });
  }
};

// The tone's frequency from the zero crossings of one second, and its loudness.
void expect_tone(const std::vector<float>& samples, std::uint32_t rate) {
  ASSERT_GE(samples.size(), rate * 3 / 2);
  // The last second: the first buffers may still be the sink's silence.
  std::vector<float> second(samples.end() - rate, samples.end());
  double energy = 0;
  int crossings = 0;
  for (std::size_t i = 1; i < second.size(); ++i) {
    energy += second[i] * second[i];
    if ((second[i - 1] < 0) != (second[i] < 0)) ++crossings;
  }
  const double rms = std::sqrt(energy / second.size());
  EXPECT_GT(rms, 0.2) << "the recording is (nearly) silent";
  EXPECT_NEAR(crossings / 2.0, 440.0, 10.0) << "the recording is not the 440 Hz tone";
}

TEST(Wasapi, ListsDevicesWithDirectionNamesAndDefaults) {
  WasapiAudioLayer layer;
  auto all = layer.endpoints();
  ASSERT_TRUE(all.has_value());
  auto speakers = find(layer, EndpointKind::Render, "Speakers");
  auto headset = find(layer, EndpointKind::Render, "Headset");
  auto monitor = find(layer, EndpointKind::Capture, "Monitor of Speakers");
  ASSERT_TRUE(speakers && headset && monitor);
  // Recording devices come first, then playback devices.
  bool seen_render = false;
  for (const auto& e : *all) {
    if (e.kind == EndpointKind::Render) seen_render = true;
    EXPECT_FALSE(seen_render && e.kind == EndpointKind::Capture) << "a recording device after a playback device";
  }
  // The defaults are listed devices of their direction (Wine's is the sound server's own default, named
  // after it; the server plays it on "Speakers").
  for (auto kind : {EndpointKind::Capture, EndpointKind::Render}) {
    auto chosen = layer.default_endpoint(kind);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->kind, kind);
    EXPECT_NE(std::find_if(all->begin(), all->end(), [&](const AudioEndpoint& e) { return e.id == chosen->id; }),
              all->end());
  }

  auto config = layer.default_config(*monitor);
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_GE(config.value().rate, 8000u);
  EXPECT_GE(config.value().channels, 1u);
  EXPECT_TRUE(config.value().format == SampleFormat::F32 || config.value().format == SampleFormat::I16);

  auto gone = layer.default_config(AudioEndpoint{"{0.0.1.00000000}.{no-such-device}", EndpointKind::Capture, {}});
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error(), audio_layer_text::kDeviceNotAvailable);
}

TEST(Wasapi, RecordsWhatTheSpeakersPlayFromTheirMonitor) {
  WasapiAudioLayer layer;
  auto monitor = find(layer, EndpointKind::Capture, "Monitor of Speakers");
  ASSERT_TRUE(monitor.has_value());
  auto config = layer.default_config(*monitor);
  ASSERT_TRUE(config.ok()) << config.error();
  Recording recording;
  auto stream = layer.build_input_stream(*monitor, config.value(), "Microphone", recording.data(config.value()),
                                         recording.error());
  ASSERT_TRUE(stream.ok()) << stream.error();
  ASSERT_EQ(stream.value()->start(), std::nullopt);
  ASSERT_TRUE(recording.wait_for_samples(config.value().rate * 2, 10s)) << "no sound came";
  stream.value().reset();
  std::lock_guard lock(recording.mutex);
  EXPECT_FALSE(recording.failure.has_value());
  expect_tone(recording.first_channel, config.value().rate);
}

TEST(Wasapi, RefusesAConfigurationTheDeviceDoesNotMix) {
  WasapiAudioLayer layer;
  auto monitor = find(layer, EndpointKind::Capture, "Monitor of Speakers");
  ASSERT_TRUE(monitor.has_value());
  auto config = layer.default_config(*monitor);
  ASSERT_TRUE(config.ok());
  StreamConfig other = config.value();
  other.rate = other.rate == 44100 ? 48000 : 44100;
  Recording recording;
  auto stream = layer.build_input_stream(*monitor, other, "Microphone", recording.data(other), recording.error());
  ASSERT_FALSE(stream.ok());
  EXPECT_EQ(stream.error(), audio_layer_text::kStreamConfigNotSupported);
}

TEST(Wasapi, LoopbackOfTheDefaultPlaybackDevice) {
  WasapiAudioLayer layer;
  auto speakers = layer.default_endpoint(EndpointKind::Render);
  ASSERT_TRUE(speakers.has_value());
  auto config = layer.default_config(*speakers);
  ASSERT_TRUE(config.ok()) << config.error();
  Recording recording;
  auto stream = layer.build_input_stream(*speakers, config.value(), "Call audio", recording.data(config.value()),
                                         recording.error());
  if (!stream.ok() && stream.error().find("wrong endpoint type") != std::string::npos) {
    GTEST_SKIP() << "this system cannot capture a playback device in loopback (Wine): " << stream.error();
  }
  ASSERT_TRUE(stream.ok()) << stream.error();
  ASSERT_EQ(stream.value()->start(), std::nullopt);
  ASSERT_TRUE(recording.wait_for_samples(config.value().rate * 2, 10s)) << "no sound came";
  stream.value().reset();
  expect_tone(recording.first_channel, config.value().rate);
}

}  // namespace
}  // namespace torvel

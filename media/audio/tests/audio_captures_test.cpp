// The capture lifecycle over a scripted audio layer: real audio threads, real stop signals and the
// registry, with buffers fed by the test in place of a sound card.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "audio_captures.h"
#include "audio_commands.h"
#include "base64.h"

namespace torvel {
namespace {

using namespace std::chrono_literals;

// Waits for `done` to hold, up to five seconds; the audio threads close their streams asynchronously.
template <class Pred>
bool eventually(std::mutex& m, std::condition_variable& cv, Pred done) {
  // Returns false when `done` still fails after five seconds. It wakes only on a notify of `cv`;
  // Handle's destructor sends that notify for `changed`.
  std::unique_lock lock(m);
  return cv.wait_for(lock, 5s, done);
}

// Stands in for a sound server. Each build records the callbacks the capture code passed, so a
// test can call on_data or on_error itself as if the device did. A stream counts as closed once
// the capture destroys its Handle.
class ScriptedLayer : public AudioLayer {
 public:
  struct Stream {
    std::string device_id;
    std::string label;
    AudioDataCallback on_data;
    AudioErrorCallback on_error;
    bool alive = true;
  };

  // An empty list by default; a test resets it to nullopt to make enumeration fail.
  std::optional<std::vector<AudioEndpoint>> devices = std::vector<AudioEndpoint>{};
  std::optional<AudioEndpoint> default_capture, default_render;
  std::map<std::string, StreamConfig> configs;  // by device id; absent -> 48 kHz stereo float
  // Failure texts by device id, one map for each stage: the config query, the build and the start.
  std::map<std::string, std::string> config_failures, build_failures, start_failures;
  // The device whose config query throws, which exercises an audio thread that dies.
  std::string throw_on_config_of;
  // Slept before every build, failing builds included; it widens races and imitates a hanging
  // server.
  std::chrono::milliseconds build_delay{0};

  std::mutex mutex;
  std::condition_variable changed;
  // Keeps every stream ever built, dead or alive, so opened_devices can show the order in which
  // devices were reopened.
  std::vector<std::shared_ptr<Stream>> streams;

  // In the program the audio layer outlives every audio thread. A stopped capture's thread closes its
  // stream after the registry that stopped it is gone (nothing waits for it), so the layer of a test waits
  // for that before it goes, instead of having the thread close a stream of a layer that no longer exists.
  ~ScriptedLayer() override { EXPECT_TRUE(wait_live_count(0)) << "an audio thread kept its stream open"; }

  std::optional<std::vector<AudioEndpoint>> endpoints() override {
    std::lock_guard lock(mutex);  // tests change the devices while audio threads reopen
    return devices;
  }
  std::optional<AudioEndpoint> default_endpoint(EndpointKind kind) override {
    std::lock_guard lock(mutex);  // tests change the defaults while audio threads reopen
    return kind == EndpointKind::Capture ? default_capture : default_render;
  }
  // Checked in this order: the throw, a scripted failure, a scripted config, then 48 kHz stereo
  // float.
  LayerResult<StreamConfig> default_config(const AudioEndpoint& device) override {
    if (device.id == throw_on_config_of) throw std::runtime_error("layer blew up");
    if (auto it = config_failures.find(device.id); it != config_failures.end()) {
      return LayerResult<StreamConfig>::failure(it->second);
    }
    if (auto it = configs.find(device.id); it != configs.end()) return it->second;
    return StreamConfig{48000, 2, SampleFormat::F32};
  }
  LayerResult<std::unique_ptr<AudioInputStream>> build_input_stream(const AudioEndpoint& device, const StreamConfig&,
                                                                     const std::string& label, AudioDataCallback on_data,
                                                                     AudioErrorCallback on_error) override {
    using Result = LayerResult<std::unique_ptr<AudioInputStream>>;
    std::this_thread::sleep_for(build_delay);
    if (auto it = build_failures.find(device.id); it != build_failures.end()) return Result::failure(it->second);
    // The record is registered before the start outcome is known, so a stream whose start fails is
    // still seen and its closing can be checked.
    auto record = std::make_shared<Stream>(Stream{device.id, label, std::move(on_data), std::move(on_error)});
    {
      std::lock_guard lock(mutex);
      streams.push_back(record);
    }
    std::optional<std::string> start_failure;
    if (auto it = start_failures.find(device.id); it != start_failures.end()) start_failure = it->second;
    // A scripted start failure is held by the Handle and returned by start(); the stream stays
    // live until the capture destroys the Handle.
    return Result(std::make_unique<Handle>(this, record, start_failure));
  }

  std::vector<std::shared_ptr<Stream>> live() {
    std::lock_guard lock(mutex);
    std::vector<std::shared_ptr<Stream>> out;
    for (auto& s : streams) {
      if (s->alive) out.push_back(s);
    }
    return out;
  }
  // The predicate runs with `mutex` held, since eventually locks it before waiting.
  bool wait_live_count(std::size_t n) {
    return eventually(mutex, changed, [&] {
      std::size_t alive = 0;
      for (auto& s : streams) alive += s->alive;
      return alive == n;
    });
  }

 private:
  class Handle : public AudioInputStream {
   public:
    Handle(ScriptedLayer* layer, std::shared_ptr<Stream> s, std::optional<std::string> fail)
        : layer_(layer), s_(std::move(s)), fail_(std::move(fail)) {}
    // Marks the stream dead under the layer's mutex and wakes anyone waiting on a live count.
    ~Handle() override {
      std::lock_guard lock(layer_->mutex);
      s_->alive = false;
      layer_->changed.notify_all();
    }
    std::optional<std::string> start() override { return fail_; }

   private:
    ScriptedLayer* layer_;
    std::shared_ptr<Stream> s_;
    std::optional<std::string> fail_;
  };
};

// Collects every emitted event under a lock, because emit is called from the audio threads.
class RecordingSink : public EventSink {
 public:
  void emit(std::string_view event, const nlohmann::json& payload) override {
    std::lock_guard lock(mutex);
    events.emplace_back(std::string(event), payload);
  }
  std::mutex mutex;
  std::vector<std::pair<std::string, nlohmann::json>> events;
};

AudioEndpoint capture(std::string id, std::optional<std::string> name) {
  return {std::move(id), EndpointKind::Capture, std::move(name)};
}
AudioEndpoint render(std::string id, std::optional<std::string> name) {
  return {std::move(id), EndpointKind::Render, std::move(name)};
}

class AudioCapturesTest : public ::testing::Test {
 protected:
  // in-x has no name, and "Mic B" is both a recording device and a playback device, so the tests
  // can check that unnamed devices are skipped and which kind wins a name.
  void SetUp() override {
    layer.devices = std::vector<AudioEndpoint>{capture("in-a", "Mic A"), capture("in-x", std::nullopt),
                                               render("out-1.monitor", "Speakers"), capture("in-b", "Mic B"),
                                               render("out-2.monitor", "Mic B")};
    layer.default_capture = capture("in-a", "Mic A");
    layer.default_render = render("out-1.monitor", "Speakers");
  }
  ScriptedLayer layer;
  RecordingSink sink;
};

TEST_F(AudioCapturesTest, ListsRecordingDevicesFirstAndSkipsUnreadableNames) {
  AudioCaptures captures(layer, sink);
  // Recording devices come first and in-x is left out; the playback "Mic B" is listed again under
  // its own kind.
  EXPECT_EQ(to_json(captures.list_devices()), nlohmann::json::parse(R"([
    {"name":"Mic A","is_input":true}, {"name":"Mic B","is_input":true},
    {"name":"Speakers","is_input":false}, {"name":"Mic B","is_input":false}])"));
  EXPECT_EQ(to_json(captures.setup()),
            nlohmann::json::parse(R"({"inputs":["Mic A","Mic B"],"default_input":"Mic A","system_audio":true,
                                       "outputs":["Speakers","Mic B"],"default_output":"Speakers"})"));
}

TEST_F(AudioCapturesTest, SetupWithoutDevicesOrDefaults) {
  layer.devices.reset();  // enumeration fails
  // The default microphone has no readable name, so default_input is null; there are no devices
  // and no default output either.
  layer.default_capture = capture("in-x", std::nullopt);
  layer.default_render.reset();
  AudioCaptures captures(layer, sink);
  EXPECT_TRUE(captures.list_devices().empty());
  EXPECT_EQ(to_json(captures.setup()),
            nlohmann::json::parse(
                R"({"inputs":[],"default_input":null,"system_audio":false,"outputs":[],"default_output":null})"));
}

TEST_F(AudioCapturesTest, StartFailuresLeaveTheRegistryEmpty) {
  struct Case {
    const char* what;
    std::function<void(ScriptedLayer&)> script;
    bool system;
    std::optional<std::string> device;
    std::string expected;
  } cases[] = {
      {"no default mic", [](ScriptedLayer& l) { l.default_capture.reset(); }, false, std::nullopt, "No microphone found"},
      {"empty name is the default", [](ScriptedLayer& l) { l.default_capture.reset(); }, false, "", "No microphone found"},
      {"unknown name", [](ScriptedLayer&) {}, false, "Mic C", "Audio device not found"},
      {"names are case-sensitive", [](ScriptedLayer&) {}, false, "mic a", "Audio device not found"},
      {"enumeration fails", [](ScriptedLayer& l) { l.devices.reset(); }, false, "Mic A", "Audio device not found"},
      {"no speakers", [](ScriptedLayer& l) { l.default_render.reset(); }, true, std::nullopt, "No speakers found"},
      {"U8", [](ScriptedLayer& l) { l.configs["in-a"] = {44100, 1, SampleFormat::U8}; }, false, std::nullopt,
       "Unsupported sample format: U8"},
      {"F64", [](ScriptedLayer& l) { l.configs["out-1.monitor"] = {48000, 2, SampleFormat::F64}; }, true,
       std::nullopt, "Unsupported sample format: F64"},
      {"I64", [](ScriptedLayer& l) { l.configs["in-b"] = {48000, 2, SampleFormat::I64}; }, false, "Mic B",
       "Unsupported sample format: I64"},
      {"device gone", [](ScriptedLayer& l) { l.config_failures["in-a"] = audio_layer_text::kDeviceNotAvailable; },
       false, std::nullopt, audio_layer_text::kDeviceNotAvailable},
      {"build refused", [](ScriptedLayer& l) { l.build_failures["in-a"] = audio_layer_text::kInvalidArgument; },
       false, std::nullopt, audio_layer_text::kInvalidArgument},
      {"start refused", [](ScriptedLayer& l) { l.start_failures["out-1.monitor"] = audio_layer_text::kStreamDeviceGone; },
       true, std::nullopt, audio_layer_text::kStreamDeviceGone},
      {"thread dies", [](ScriptedLayer& l) { l.throw_on_config_of = "in-a"; }, false, std::nullopt,
       "Audio thread stopped unexpectedly"},
  };
  for (const auto& c : cases) {
    // A fresh layer for each case keeps one case's script from reaching the next; only the shared
    // sink carries over, and it is not checked.
    ScriptedLayer fresh;
    fresh.devices = layer.devices;
    fresh.default_capture = layer.default_capture;
    fresh.default_render = layer.default_render;
    c.script(fresh);
    AudioCaptures captures(fresh, sink);
    auto outcome = c.system ? captures.start_system() : captures.start_microphone(c.device, "mic");
    EXPECT_FALSE(outcome.ok) << c.what;
    EXPECT_EQ(outcome.error, c.expected) << c.what;
    EXPECT_TRUE(captures.state().sources().empty()) << c.what;
    // A stream that was built but failed to start is closed again.
    EXPECT_TRUE(fresh.live().empty()) << c.what;
  }
}

TEST_F(AudioCapturesTest, PicksTheNamedDeviceRecordingDevicesFirstThenLoopback) {
  AudioCaptures captures(layer, sink);
  // The name belongs to both a recording and a playback device; the recording device wins, as
  // live[0] shows.
  ASSERT_TRUE(captures.start_microphone("Mic B", "a").ok);          // both a recording and a playback "Mic B"
  ASSERT_TRUE(captures.start_microphone("Speakers", "b").ok);       // playback device: loopback
  ASSERT_TRUE(captures.start_microphone(std::string(), "c").ok);    // empty name: the default
  ASSERT_TRUE(captures.start_system().ok);
  auto live = layer.live();
  ASSERT_EQ(live.size(), 4u);
  EXPECT_EQ(live[0]->device_id, "in-b");
  EXPECT_EQ(live[0]->label, "Microphone");
  EXPECT_EQ(live[1]->device_id, "out-1.monitor");
  EXPECT_EQ(live[1]->label, "Call audio");
  EXPECT_EQ(live[2]->device_id, "in-a");
  EXPECT_EQ(live[3]->device_id, "out-1.monitor");
  // The sources come back in sorted order, here the same as the start order.
  EXPECT_EQ(captures.state().sources(), (std::vector<std::string>{"a", "b", "c", "system"}));

  // The call from a chosen output: that playback device only, never a recording device of the same name,
  // and a chosen output that is gone is reported rather than swapped for the default.
  ASSERT_TRUE(captures.start_system("Mic B").ok);
  // A chosen output is looked up among playback devices only, so "Mic B" means out-2.monitor here.
  EXPECT_EQ(layer.live().back()->device_id, "out-2.monitor");
  EXPECT_EQ(captures.start_system("Headset (unplugged)").error, "Audio device not found");
  // "Mic A" exists only as a recording device, so as an output it is not found.
  EXPECT_EQ(captures.start_system("Mic A").error, "Audio device not found");
}

TEST_F(AudioCapturesTest, ChunksCarryTheSourceAndStopWhenTheCaptureStops) {
  AudioCaptures captures(layer, sink);
  ASSERT_TRUE(captures.start_microphone(std::nullopt, "test-mic").ok);
  auto stream = layer.live().at(0);
  // Worked count: 50 buffers of 960 stereo frames are 48000 frames. Dividing by 3 gives 16000
  // samples, which leave as two chunks of 8000 samples, 16000 bytes each. The chunks are emitted
  // inside on_data, so they are there on return.
  std::vector<float> buffer(960 * 2, 0.5f);  // 20 ms of 48 kHz stereo
  for (int i = 0; i < 50; ++i) stream->on_data(buffer.data(), buffer.size());
  {
    std::lock_guard lock(sink.mutex);
    ASSERT_EQ(sink.events.size(), 2u);
    for (auto& [name, payload] : sink.events) {
      EXPECT_EQ(name, "audio-chunk");
      EXPECT_EQ(payload["source"], "test-mic");
      EXPECT_EQ(payload["rate"], 16000);
      auto bytes = base64_decode(payload["pcm"].get<std::string>());
      ASSERT_TRUE(bytes);
      EXPECT_EQ(bytes->size(), 16000u);
    }
  }
  // stop returns how many captures it ended.
  EXPECT_EQ(captures.stop(std::string("test-mic")), 1u);
  EXPECT_TRUE(layer.wait_live_count(0));
  EXPECT_TRUE(captures.state().sources().empty());
}

TEST_F(AudioCapturesTest, StoppingOneSourceOrAll) {
  AudioCaptures captures(layer, sink);
  ASSERT_TRUE(captures.start_microphone(std::nullopt, "mic").ok);
  ASSERT_TRUE(captures.start_system().ok);
  // The empty text is a source name of its own, distinct from "mic".
  ASSERT_TRUE(captures.start_microphone(std::nullopt, "").ok);  // the empty text is a source of its own
  EXPECT_EQ(captures.stop(std::string("system")), 1u);
  EXPECT_TRUE(layer.wait_live_count(2));
  EXPECT_EQ(captures.state().sources(), (std::vector<std::string>{"", "mic"}));
  // Stopping a source that is already stopped ends nothing and returns 0.
  EXPECT_EQ(captures.stop(std::string("system")), 0u);
  EXPECT_EQ(captures.stop(std::nullopt), 2u);
  EXPECT_TRUE(layer.wait_live_count(0));
  EXPECT_EQ(captures.stop(std::nullopt), 0u);
}

TEST_F(AudioCapturesTest, RestartingASourceEndsTheOldCaptureFirst) {
  AudioCaptures captures(layer, sink);
  ASSERT_TRUE(captures.start_microphone(std::nullopt, "mic").ok);
  auto first = layer.live().at(0);
  ASSERT_TRUE(captures.start_microphone("Mic B", "mic").ok);
  EXPECT_TRUE(layer.wait_live_count(1));
  // The old capture's stream is closed as well as replaced.
  EXPECT_FALSE(first->alive);
  EXPECT_EQ(layer.live().at(0)->device_id, "in-b");
  EXPECT_EQ(captures.state().sources(), std::vector<std::string>{"mic"});
}

TEST_F(AudioCapturesTest, FailedRestartStillStopsThePreviousCapture) {
  AudioCaptures captures(layer, sink);
  ASSERT_TRUE(captures.start_microphone(std::nullopt, "mic").ok);
  // The old capture is stopped before the new device is looked up, so a failed restart leaves
  // nothing running.
  EXPECT_EQ(captures.start_microphone("Nowhere", "mic").error, "Audio device not found");
  EXPECT_TRUE(layer.wait_live_count(0));
  EXPECT_TRUE(captures.state().sources().empty());
}

TEST_F(AudioCapturesTest, ConcurrentStartsForOneSourceLeaveExactlyOneCapture) {
  // The delay lets all four starts pass their stop step before any of them registers. All report
  // success, yet only one capture may remain.
  layer.build_delay = 20ms;  // both starts pass the stop step before either registers
  AudioCaptures captures(layer, sink);
  for (int round = 0; round < 5; ++round) {
    std::vector<std::thread> starters;
    std::atomic<int> ok{0};
    for (int i = 0; i < 4; ++i) {
      starters.emplace_back([&] { ok += captures.start_microphone(std::nullopt, "mic").ok; });
    }
    for (auto& t : starters) t.join();
    EXPECT_EQ(ok, 4);
    EXPECT_EQ(captures.state().sources(), std::vector<std::string>{"mic"});
    // A live count of one in every round means the streams from earlier rounds were closed as
    // well.
    EXPECT_TRUE(layer.wait_live_count(1)) << "round " << round;
  }
}

// Polls until `done` holds, up to five seconds.
template <class Pred>
bool poll_until(Pred done) {
  // 500 polls of 10 ms make the five seconds, and one last check follows them.
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

std::vector<std::pair<std::string, nlohmann::json>> events_named(RecordingSink& sink, const std::string& name) {
  std::lock_guard lock(sink.mutex);
  std::vector<std::pair<std::string, nlohmann::json>> out;
  for (const auto& e : sink.events) {
    if (e.first == name) out.push_back(e);
  }
  return out;
}

// Kept global because set_error_line_writer takes a plain function, which cannot carry state;
// SetUp clears it for each test.
std::vector<std::string> error_lines;  // the writer is a plain function: the lines of the running test
std::mutex error_lines_mutex;
void record_error_line(const std::string& line) {
  std::lock_guard lock(error_lines_mutex);
  error_lines.push_back(line);
}

class StreamFaultTest : public AudioCapturesTest {
 protected:
  void SetUp() override {
    AudioCapturesTest::SetUp();
    std::lock_guard lock(error_lines_mutex);
    error_lines.clear();
  }
  // Short timings, so the tests' waits and timeouts run out in milliseconds; the start that never
  // reports below gives up after 300 ms.
  static constexpr AudioCaptures::Timing kQuick{std::chrono::milliseconds(300), std::chrono::milliseconds(20),
                                                std::chrono::milliseconds(300)};
  // The server goes away: no devices, no defaults.
  void server_down() {
    // Taken under the layer's mutex because audio threads read the devices and defaults while they
    // reopen.
    std::lock_guard lock(layer.mutex);
    layer.devices.reset();
    layer.default_capture.reset();
    layer.default_render.reset();
  }
  void server_back(std::vector<AudioEndpoint> devices, std::optional<AudioEndpoint> default_capture,
                   std::optional<AudioEndpoint> default_render) {
    std::lock_guard lock(layer.mutex);
    layer.devices = std::move(devices);
    layer.default_capture = std::move(default_capture);
    layer.default_render = std::move(default_render);
  }
  std::vector<std::string> opened_devices() {
    std::lock_guard lock(layer.mutex);
    std::vector<std::string> out;
    for (const auto& s : layer.streams) out.push_back(s->device_id);
    return out;
  }
};

TEST_F(StreamFaultTest, ALostDeviceIsWrittenAndReportedAndTheCaptureStaysRegisteredAndSilent) {
  AudioCaptures captures(layer, sink, kQuick);
  captures.set_error_line_writer(&record_error_line);
  ASSERT_TRUE(captures.start_system().ok);
  // Called directly, as the server's error callback would be. The tests expect one prefixed error
  // line, one lost event with reason "device", and the source still registered.
  layer.live().at(0)->on_error(StreamFault::DeviceLost, "the device associated with the stream is no longer available");
  {
    std::lock_guard lock(error_lines_mutex);
    EXPECT_EQ(error_lines,
              std::vector<std::string>{"audio stream error: the device associated with the stream is no longer available"});
  }
  auto lost = events_named(sink, "audio-device-lost");
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0].second, nlohmann::json({{"source", "system"}, {"reason", "device"}}));
  EXPECT_EQ(captures.state().sources(), std::vector<std::string>{"system"});
  // A lost device is never swapped for another one: nothing is reopened until the page starts again.
  std::this_thread::sleep_for(200ms);
  std::lock_guard lock(layer.mutex);
  // Still one stream after 200 ms, so no other device was opened in its place.
  EXPECT_EQ(layer.streams.size(), 1u);
}

// A server that is back lists its devices one by one, with a placeholder output as its default at
// first: the call capture waits for the speakers it was recording instead of recording the placeholder.
TEST_F(StreamFaultTest, AfterTheServerWentAwayTheCaptureWaitsForItsOwnDeviceToComeBack) {
  AudioCaptures::Timing timing = kQuick;
  // The long limit keeps the capture waiting for out-1.monitor instead of giving way to the
  // current default.
  timing.device_return_limit = 5s;  // far longer than the devices take to appear here
  AudioCaptures captures(layer, sink, timing);
  captures.set_error_line_writer(&record_error_line);
  ASSERT_TRUE(captures.start_system().ok);
  auto first = layer.live().at(0);
  server_down();
  first->on_error(StreamFault::ServerLost, "Connection terminated");
  // After a server loss the capture closes its dead stream by itself.
  ASSERT_TRUE(poll_until([&] { return layer.live().empty(); })) << "the dead stream was not let go";
  ASSERT_EQ(events_named(sink, "audio-device-lost").at(0).second,
            nlohmann::json({{"source", "system"}, {"reason", "server"}}));

  const AudioEndpoint placeholder = render("auto_null.monitor", "Dummy Output");
  // Only a placeholder output, which is also the default; during the 200 ms nothing may be
  // restored.
  server_back({placeholder}, std::nullopt, placeholder);
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(events_named(sink, "audio-device-restored").empty()) << "restored on a placeholder";
  // out-1.monitor is back while the default is still the placeholder; the capture reopens
  // out-1.monitor anyway.
  server_back({placeholder, capture("in-a", "Mic A"), render("out-1.monitor", "Speakers")}, capture("in-a", "Mic A"),
              placeholder);

  ASSERT_TRUE(poll_until([&] { return !events_named(sink, "audio-device-restored").empty(); }));
  EXPECT_EQ(events_named(sink, "audio-device-restored").at(0).second, nlohmann::json({{"source", "system"}}));
  EXPECT_EQ(opened_devices(), (std::vector<std::string>{"out-1.monitor", "out-1.monitor"}));
  auto live = layer.live();
  ASSERT_EQ(live.size(), 1u);
  // 48000 floats are 24000 stereo frames at 48 kHz, which divide by 3 into 8000 samples: exactly
  // one chunk.
  std::vector<float> buffer(48000, 0.25f);
  live[0]->on_data(buffer.data(), buffer.size());
  EXPECT_EQ(events_named(sink, "audio-chunk").size(), 1u);
  EXPECT_EQ(captures.stop(std::nullopt), 1u);
  EXPECT_TRUE(layer.wait_live_count(0));
  std::lock_guard lock(error_lines_mutex);
  // Only the loss wrote an error line; restoring the capture wrote none.
  EXPECT_EQ(error_lines, std::vector<std::string>{"audio stream error: Connection terminated"});
}

// A device that did not come back with the server (a headset unplugged meanwhile): after the limit the
// capture takes what a start would take now, and a later loss waits for that one.
TEST_F(StreamFaultTest, AfterTheServerWentAwayAGoneDeviceGivesWayToTheCurrentDefault) {
  AudioCaptures captures(layer, sink, kQuick);
  captures.set_error_line_writer(&record_error_line);
  ASSERT_TRUE(captures.start_microphone(std::nullopt, "mic").ok);
  server_down();
  layer.live().at(0)->on_error(StreamFault::ServerLost, "Connection terminated");
  ASSERT_TRUE(poll_until([&] { return layer.live().empty(); }));
  // While the server is down nothing is restored.
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(events_named(sink, "audio-device-restored").empty());

  // in-a did not return. Once kQuick's short limit has passed, the capture opens what a start
  // would open now, the default in-b.
  server_back({capture("in-b", "Mic B"), render("out-1.monitor", "Speakers")}, capture("in-b", "Mic B"),
              render("out-1.monitor", "Speakers"));
  ASSERT_TRUE(poll_until([&] { return !events_named(sink, "audio-device-restored").empty(); }));
  EXPECT_EQ(opened_devices(), (std::vector<std::string>{"in-a", "in-b"}));

  // Lost again, and back with the first microphone as the default: the capture waits for in-b.
  server_down();
  layer.live().at(0)->on_error(StreamFault::ServerLost, "Connection terminated");
  ASSERT_TRUE(poll_until([&] { return layer.live().empty(); }));
  // in-a is the default again, yet the capture waits for in-b, the device it recorded last, and
  // reopens that one.
  server_back({capture("in-a", "Mic A"), capture("in-b", "Mic B")}, capture("in-a", "Mic A"), std::nullopt);
  ASSERT_TRUE(poll_until([&] { return events_named(sink, "audio-device-restored").size() == 2; }));
  EXPECT_EQ(opened_devices(), (std::vector<std::string>{"in-a", "in-b", "in-b"}));
  EXPECT_EQ(captures.stop(std::nullopt), 1u);
  EXPECT_TRUE(layer.wait_live_count(0));
}

TEST_F(StreamFaultTest, AStartThatNeverReportsFailsInTimeAndWhatOpensLateIsClosed) {
  // The 800 ms build outlasts kQuick's 300 ms wait for the start.
  layer.build_delay = 800ms;  // a server that accepted the connection and then hangs
  AudioCaptures captures(layer, sink, kQuick);
  auto outcome = captures.start_system();  // gives up after 300 ms; the report could come only after 800
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.error, audio_text::kNoAnswer);
  EXPECT_TRUE(captures.state().sources().empty());
  // The late build still produces a stream, and the capture closes it once it arrives.
  ASSERT_TRUE(poll_until([&] {
    std::lock_guard lock(layer.mutex);
    return layer.streams.size() == 1;
  }));
  EXPECT_TRUE(layer.wait_live_count(0));
}

TEST_F(AudioCapturesTest, EndingTheRegistryEndsEveryCaptureAndSilencesLateChunks) {
  std::shared_ptr<ScriptedLayer::Stream> stream;
  {
    AudioCaptures captures(layer, sink);
    ASSERT_TRUE(captures.start_microphone(std::nullopt, "mic").ok);
    stream = layer.live().at(0);
  }
  // A buffer delivered while the audio thread is still closing must not reach a sink that may be gone.
  std::vector<float> buffer(48000 * 2, 0.1f);
  // One second of 48 kHz stereo, which would make two chunks for a live capture; since the
  // registry has ended, the sink must receive none of them.
  stream->on_data(buffer.data(), buffer.size());
  EXPECT_TRUE(layer.wait_live_count(0));
  std::lock_guard lock(sink.mutex);
  EXPECT_TRUE(sink.events.empty());
}

TEST_F(AudioCapturesTest, CommandsAnswerWithTheirTexts) {
  AudioCaptures captures(layer, sink);
  CommandTable table;
  register_audio_commands(table, captures);
  // Looks the command up, checks its arguments and runs its handler with the "main" context.
  auto call = [&](const std::string& name, const Json& args) {
    const Command* command = table.find(name);
    EXPECT_NE(command, nullptr) << name;
    auto checked = check_arguments(*command, args);
    return command->handler(std::get<CommandArgs>(checked), CallContext{"main"});
  };
  struct Case {
    std::string name;
    Json args;
    bool ok;
    // The cases run in order against one registry, so each depends on the state the earlier ones
    // left: for example, the second start of "mic" restarts it, and the null source stops every
    // capture.
    Json value;
  } cases[] = {
      {"stop_audio_capture", Json::object(), true, "No active audio capture"},
      {"start_audio_capture", Json::object(), true, "Recording mic"},
      {"start_audio_capture", {{"source", "test-mic"}, {"deviceName", nullptr}}, true, "Recording test-mic"},
      {"start_audio_capture", {{"deviceName", "Speakers"}}, true, "Recording mic"},
      {"start_system_audio", Json::object(), true, "Recording the call"},
      {"start_system_audio", {{"deviceName", "Speakers"}}, true, "Recording the call"},
      {"stop_audio_capture", {{"source", "system"}}, true, "Stopped audio capture"},
      {"stop_audio_capture", {{"source", "system"}}, true, "No active audio capture"},
      {"start_audio_capture", {{"deviceName", "Nope"}, {"source", "x"}}, false, "Audio device not found"},
      {"stop_audio_capture", {{"source", nullptr}}, true, "Stopped audio capture"},
      {"stop_audio_capture", Json::object(), true, "No active audio capture"},
  };
  for (const auto& c : cases) {
    auto result = call(c.name, c.args);
    EXPECT_EQ(result.ok, c.ok) << c.name << " " << c.args;
    // On success the value is compared, on failure the error text.
    EXPECT_EQ(result.ok ? result.value : Json(result.error), c.value) << c.name << " " << c.args;
  }
  EXPECT_TRUE(layer.wait_live_count(0));
  // Enumeration and starts may block, so they run on the blocking pool.
  for (const char* name : {"list_audio_devices", "audio_setup", "start_audio_capture", "start_system_audio"}) {
    EXPECT_EQ(table.find(name)->runs_on, RunsOn::BlockingPool) << name;
  }
  // Five devices minus the unnamed in-x give 4 entries.
  EXPECT_EQ(call("list_audio_devices", Json::object()).value.size(), 4u);
}

}  // namespace
}  // namespace torvel

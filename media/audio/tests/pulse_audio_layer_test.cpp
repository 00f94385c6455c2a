// The PulseAudio backend and the capture commands' work against a private server: null sinks stand for
// the speakers and, through a remapped monitor, for a microphone; pacat plays tones into them.

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include <gtest/gtest.h>

#include "audio_captures.h"
#include "base64.h"
#include "private_pulse_server.h"
#include "pulse_audio_layer.h"

namespace torvel {
namespace {

using namespace std::chrono_literals;
using testing::PrivatePulseServer;

const std::vector<std::string> kDevices = {
    "load-module module-null-sink sink_name=speakers rate=48000 format=float32le channels=2 "
    "sink_properties=device.description=Speakers",
    "load-module module-null-sink sink_name=mic_feed rate=44100 format=s16le channels=1 "
    "sink_properties=device.description=MicFeed",
    "load-module module-remap-source source_name=microphone master=mic_feed.monitor "
    "source_properties=device.description=Microphone",
    "load-module module-null-sink sink_name=old rate=8000 format=u8 channels=1 "
    "sink_properties=device.description=OldCard",
    "set-default-sink speakers",
    "set-default-source microphone",
};

class ChunkSink : public EventSink {
 public:
  void emit(std::string_view event, const nlohmann::json& payload) override {
    std::lock_guard lock(mutex_);
    if (event == "audio-chunk") chunks_.push_back(payload);
    events_.emplace_back(std::string(event), payload);
    arrived_.notify_all();
  }
  // Every event in the order it was sent.
  std::vector<std::pair<std::string, nlohmann::json>> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  bool wait_for_event(const std::string& name, std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, limit, [&] {
      for (const auto& e : events_) {
        if (e.first == name) return true;
      }
      return false;
    });
  }
  // Waits until `n` chunks have arrived in all.
  bool wait_for(std::size_t n, std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, limit, [&] { return chunks_.size() >= n; });
  }
  // Waits until a chunk of `source` arrives at or after position `from`.
  bool wait_for_source(const std::string& source, std::size_t from, std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, limit, [&] {
      for (std::size_t i = from; i < chunks_.size(); ++i)
        if (chunks_[i]["source"] == source) return true;
      return false;
    });
  }
  std::vector<nlohmann::json> chunks() {
    std::lock_guard lock(mutex_);
    return chunks_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<nlohmann::json> chunks_;
  std::vector<std::pair<std::string, nlohmann::json>> events_;
};

std::vector<float> decode(const nlohmann::json& chunk) {
  auto bytes = base64_decode(chunk["pcm"].get<std::string>());
  std::vector<float> out;
  if (!bytes) return out;
  for (std::size_t i = 0; i + 1 < bytes->size(); i += 2) {
    out.push_back(static_cast<std::int16_t>((*bytes)[i] | ((*bytes)[i + 1] << 8)) / 32768.0f);
  }
  return out;
}

double rms(const std::vector<float>& x) {
  double s = 0;
  for (float v : x) s += v * v;
  return x.empty() ? 0 : std::sqrt(s / x.size());
}

// The 20 ms frames of a chunk that sound throughout (every 5 ms of them), by their first sample. On a
// loaded machine the player feeding a device can fall behind and leave silent gaps; a frame holding part
// of a gap is left out.
std::vector<std::size_t> sounding_frames(const std::vector<float>& x, double rate) {
  const std::size_t frame = static_cast<std::size_t>(rate / 50), quarter = frame / 4;
  auto sounds = [&](std::size_t from, std::size_t count) {
    double energy = 0;
    for (std::size_t i = from; i < from + count; ++i) energy += x[i] * x[i];
    return std::sqrt(energy / count) >= 0.1;
  };
  std::vector<std::size_t> starts;
  for (std::size_t start = 1; start + frame <= x.size(); start += frame) {
    bool throughout = true;
    for (std::size_t q = 0; q < 4 && throughout; ++q) throughout = sounds(start + q * quarter, quarter);
    if (throughout) starts.push_back(start);
  }
  return starts;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

// The tone of a chunk as zero crossings per second (a tone of f Hz gives about 2 f): the median over its
// frames that sound throughout.
double crossings_per_second(const std::vector<float>& x, double rate) {
  const std::size_t frame = static_cast<std::size_t>(rate / 50);
  std::vector<double> rates;
  for (std::size_t start : sounding_frames(x, rate)) {
    std::size_t crossings = 0;
    for (std::size_t i = start; i < start + frame; ++i) crossings += (x[i - 1] < 0) != (x[i] < 0);
    rates.push_back(crossings * rate / frame);
  }
  return median(rates);
}

// The share of a chunk's energy that is the tone of `freq` Hz (a whole number of periods per 20 ms), the
// median over its frames that sound throughout: 1 for a clean tone, less for whatever was added to it.
double tone_share(const std::vector<float>& x, double rate, double freq) {
  const std::size_t frame = static_cast<std::size_t>(rate / 50);
  std::vector<double> shares;
  for (std::size_t start : sounding_frames(x, rate)) {
    double re = 0, im = 0, energy = 0;
    for (std::size_t i = 0; i < frame; ++i) {
      const double v = x[start + i], phase = 2 * M_PI * freq * static_cast<double>(i) / rate;
      re += v * std::cos(phase);
      im += v * std::sin(phase);
      energy += v * v;
    }
    shares.push_back((re * re + im * im) * 2 / static_cast<double>(frame) / energy);
  }
  return median(shares);
}

std::string command_output(const char* command) {
  std::string out;
  if (FILE* p = popen(command, "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// Plays a sine into a sink for `seconds` with pacat; the process is ended by the destructor.
class Tone {
 public:
  Tone(const std::string& dir, const std::string& sink, double freq, double amplitude, int rate, int channels,
       double seconds = 8) {
    const std::string file = dir + "/" + sink + ".raw";
    {
      std::ofstream out(file, std::ios::binary);
      const int frames = static_cast<int>(rate * seconds);
      for (int i = 0; i < frames; ++i) {
        const float v = static_cast<float>(amplitude * std::sin(2 * M_PI * freq * i / rate));
        for (int c = 0; c < channels; ++c) out.write(reinterpret_cast<const char*>(&v), sizeof v);
      }
    }
    pid_ = PrivatePulseServer::spawn({"pacat", "--playback", "--raw", "--device=" + sink, "--format=float32le",
                                      "--rate=" + std::to_string(rate), "--channels=" + std::to_string(channels), file});
  }
  ~Tone() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

 private:
  pid_t pid_ = -1;
};

class PulseAudioLayerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.ready()) << "the private PulseAudio server did not start"; }
  PrivatePulseServer server{kDevices};
  PulseAudioLayer layer;
  ChunkSink sink;
};

TEST_F(PulseAudioLayerTest, ListsSourcesAsRecordingDevicesAndSinksAsPlayback) {
  AudioCaptures captures(layer, sink);
  EXPECT_EQ(to_json(captures.list_devices()), nlohmann::json::parse(R"([
    {"name":"Microphone","is_input":true},
    {"name":"Speakers","is_input":false}, {"name":"MicFeed","is_input":false}, {"name":"OldCard","is_input":false}])"));
  EXPECT_EQ(to_json(captures.setup()),
            nlohmann::json::parse(R"({"inputs":["Microphone"],"default_input":"Microphone","system_audio":true,
                                       "outputs":["Speakers","MicFeed","OldCard"],"default_output":"Speakers"})"));
}

TEST_F(PulseAudioLayerTest, DefaultConfigurationsAreTheDevicesOwn) {
  auto speakers = layer.default_endpoint(EndpointKind::Render);
  ASSERT_TRUE(speakers);
  EXPECT_EQ(speakers->id, "speakers.monitor");
  auto config = layer.default_config(*speakers);
  ASSERT_TRUE(config.ok());
  EXPECT_EQ(config.value().rate, 48000u);
  EXPECT_EQ(config.value().channels, 2u);
  EXPECT_EQ(config.value().format, SampleFormat::F32);

  auto mic = layer.default_endpoint(EndpointKind::Capture);
  ASSERT_TRUE(mic);
  auto mic_config = layer.default_config(*mic);
  ASSERT_TRUE(mic_config.ok());
  EXPECT_EQ(mic_config.value().rate, 44100u);
  EXPECT_EQ(mic_config.value().format, SampleFormat::I16);

  auto gone = layer.default_config({"unplugged", EndpointKind::Capture, "Gone"});
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error(), audio_layer_text::kDeviceNotAvailable);
}

TEST_F(PulseAudioLayerTest, SystemAudioCarriesWhatTheSpeakersPlayAndStopEndsIt) {
  AudioCaptures captures(layer, sink);
  auto outcome = captures.start_system();
  ASSERT_TRUE(outcome.ok) << outcome.error;
  Tone tone(server.dir(), "speakers", 440, 0.5, 48000, 2);
  ASSERT_TRUE(sink.wait_for(4));

  bool heard = false;
  for (const auto& chunk : sink.chunks()) {
    EXPECT_EQ(chunk["source"], "system");
    EXPECT_EQ(chunk["rate"], 16000);
    const auto samples = decode(chunk);
    EXPECT_GE(samples.size(), 8000u);
    EXPECT_LE(samples.size(), 8000u + 16000 / 10);  // half a second plus at most one device buffer
    if (rms(samples) > 0.3) {
      heard = true;
      EXPECT_NEAR(crossings_per_second(samples, 16000), 880, 40);
    }
  }
  EXPECT_TRUE(heard) << "no chunk carried the tone";

  // The system's sound settings show who records, and as what.
  const std::string outputs = command_output("pactl list source-outputs");
  EXPECT_NE(outputs.find("application.name = \"Torvel Vuredizar AI\""), std::string::npos) << outputs;
  EXPECT_NE(outputs.find("media.name = \"Call audio\""), std::string::npos) << outputs;
  EXPECT_NE(outputs.find("media.role = \"production\""), std::string::npos) << outputs;

  EXPECT_EQ(captures.stop(std::string("system")), 1u);
  std::this_thread::sleep_for(300ms);  // a chunk already on its way may still arrive
  const auto settled = sink.chunks().size();
  std::this_thread::sleep_for(1200ms);
  EXPECT_EQ(sink.chunks().size(), settled);
}

TEST_F(PulseAudioLayerTest, MicrophoneAndNamedPlaybackDeviceInLoopback) {
  AudioCaptures captures(layer, sink);
  ASSERT_TRUE(captures.start_microphone(std::nullopt, "mic").ok);
  ASSERT_TRUE(captures.start_microphone("MicFeed", "loop").ok);
  Tone tone(server.dir(), "mic_feed", 300, 0.5, 44100, 1);
  ASSERT_TRUE(sink.wait_for(8));
  std::map<std::string, double> loudest;
  for (const auto& chunk : sink.chunks()) {
    EXPECT_EQ(chunk["rate"], 16000);
    auto& l = loudest[chunk["source"].get<std::string>()];
    l = std::max(l, rms(decode(chunk)));
  }
  EXPECT_GT(loudest["mic"], 0.3);
  EXPECT_GT(loudest["loop"], 0.3);
  EXPECT_EQ(captures.stop(std::nullopt), 2u);
}

// The call from an output the user chose (a dock, a headset) rather than the default one: only what that
// output plays is heard, not what the default speakers play at the same time.
TEST_F(PulseAudioLayerTest, TheCallFromAChosenOutputHearsThatOutputOnly) {
  AudioCaptures captures(layer, sink);
  auto outcome = captures.start_system("MicFeed");
  ASSERT_TRUE(outcome.ok) << outcome.error;
  Tone chosen(server.dir(), "mic_feed", 300, 0.5, 44100, 1);
  Tone other(server.dir(), "speakers", 1000, 0.5, 48000, 2);
  ASSERT_TRUE(sink.wait_for(4));
  int loud = 0;
  for (const auto& chunk : sink.chunks()) {
    EXPECT_EQ(chunk["source"], "system");
    const auto samples = decode(chunk);
    if (rms(samples) < 0.3) continue;
    ++loud;
    EXPECT_NEAR(crossings_per_second(samples, 16000), 600, 40);  // the chosen output's 300 Hz, not 1 kHz
  }
  EXPECT_GT(loud, 0) << "no chunk carried the chosen output's tone";
  EXPECT_EQ(captures.stop(std::string("system")), 1u);
  EXPECT_EQ(captures.start_system("Unplugged Dock").error, "Audio device not found");
}

// A 44.1 kHz microphone (the sound server's usual rate) comes through as clean 16 kHz sound. Reduced by
// the box average, its 5 kHz tone would carry uneven-sampling noise at -17 dB (a share of 0.979).
TEST_F(PulseAudioLayerTest, A44kMicrophoneComesThroughWithoutUnevenSamplingNoise) {
  AudioCaptures captures(layer, sink);
  ASSERT_TRUE(captures.start_microphone(std::nullopt, "mic").ok);
  Tone tone(server.dir(), "mic_feed", 5000, 0.5, 44100, 1);
  ASSERT_TRUE(sink.wait_for(6));
  std::vector<double> shares;
  for (const auto& chunk : sink.chunks()) {
    EXPECT_EQ(chunk["rate"], 16000);
    auto x = decode(chunk);
    if (rms(x) > 0.2) shares.push_back(tone_share(x, 16000, 5000));
  }
  ASSERT_GE(shares.size(), 3u);
  EXPECT_GT(median(shares), 0.999);
  EXPECT_EQ(captures.stop(std::nullopt), 1u);
}

TEST_F(PulseAudioLayerTest, UnsupportedFormatIsRefusedByName) {
  AudioCaptures captures(layer, sink);
  auto outcome = captures.start_microphone("OldCard", "mic");
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.error, "Unsupported sample format: U8");
  EXPECT_TRUE(captures.state().sources().empty());
}

std::vector<std::string> error_lines;
std::mutex error_lines_mutex;
void record_error_line(const std::string& line) {
  std::lock_guard lock(error_lines_mutex);
  error_lines.push_back(line);
}
std::vector<std::string> recorded_error_lines() {
  std::lock_guard lock(error_lines_mutex);
  return error_lines;
}

// The index of the module whose arguments contain `needle`, from the server's module list.
std::string module_index(const std::string& needle) {
  const std::string list = command_output("pactl list short modules");
  std::size_t line_start = 0;
  while (line_start < list.size()) {
    std::size_t line_end = list.find('\n', line_start);
    if (line_end == std::string::npos) line_end = list.size();
    const std::string line = list.substr(line_start, line_end - line_start);
    if (line.find(needle) != std::string::npos) return line.substr(0, line.find('\t'));
    line_start = line_end + 1;
  }
  return {};
}

// Speakers heard by the microphone: the speakers' sound reaches the microphone's feed through a
// loopback, 60 ms late at half volume (-6 dB), on a path that keeps its length as a room's does (no
// rate adjustment). With both captures running, the microphone's chunks carry little of it.
TEST_F(PulseAudioLayerTest, TheCallsEchoIsTakenOutOfTheMicrophone) {
  const std::string module = command_output(
      "pactl load-module module-loopback source=speakers.monitor sink=mic_feed latency_msec=60 adjust_time=0 "
      "source_dont_move=true sink_dont_move=true");
  ASSERT_FALSE(module.empty());
  const std::string inputs = command_output("pactl list sink-inputs");
  const auto owner = inputs.find("Owner Module: " + std::to_string(std::stoi(module)) + "\n");
  ASSERT_NE(owner, std::string::npos) << inputs;
  const auto header = inputs.rfind("Sink Input #", owner);
  const std::string index = inputs.substr(header + 12, inputs.find('\n', header) - header - 12);
  ASSERT_TRUE(PrivatePulseServer::run({"pactl", "set-sink-input-volume", index, "-6dB"}));

  AudioCaptures captures(layer, sink);
  ASSERT_TRUE(captures.start_system().ok);
  ASSERT_TRUE(captures.start_microphone(std::nullopt, "mic").ok);
  const std::string speech =
      "/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0870.wav";
  ASSERT_TRUE(PrivatePulseServer::run({"paplay", "--device=speakers", speech}));
  std::this_thread::sleep_for(1s);
  captures.stop(std::nullopt);

  // The two sources' energy from the third second of speech on: the filter has learnt the path by then.
  std::map<std::string, std::vector<float>> heard;
  for (const auto& chunk : sink.chunks()) {
    const auto samples = decode(chunk);
    auto& all = heard[chunk["source"].get<std::string>()];
    all.insert(all.end(), samples.begin(), samples.end());
  }
  const auto energy_after = [](const std::vector<float>& x, std::size_t from) {
    double e = 0;
    for (std::size_t i = from; i < x.size(); ++i) e += static_cast<double>(x[i]) * x[i];
    return e;
  };
  const auto first_sound = [](const std::vector<float>& x) {
    std::size_t i = 0;
    while (i < x.size() && std::abs(x[i]) < 0.01f) ++i;
    return i;
  };
  const auto& call = heard["system"];
  const auto& mic = heard["mic"];
  ASSERT_GT(call.size(), 16000u * 6);
  const std::size_t settled = first_sound(call) + 3 * 16000;
  const double echo = energy_after(call, settled) / 4;  // what the microphone would carry at -6 dB
  const double left = energy_after(mic, std::min(settled, mic.size()));
  const double erle = 10 * std::log10(echo / std::max(left, 1e-9));
  std::printf("echo return loss enhancement through the sound server: %.1f dB\n", erle);
  EXPECT_GE(erle, 15.0);
  PrivatePulseServer::run({"pactl", "unload-module", std::to_string(std::stoi(module))});
}

struct Unplug {
  const char* lost;       // the capture whose device goes away
  const char* survivor;   // the other one, which must keep hearing only its own device
  const char* module;     // identifies the device's module
  double survivor_tone;   // what the survivor's device plays
};

void PrintTo(const Unplug& u, std::ostream* os) { *os << u.lost; }

class UnplugTest : public PulseAudioLayerTest, public ::testing::WithParamInterface<Unplug> {};

// Unplugging a device during capture: the server may not hand the stream to its default device, so no
// sample of another device ever reaches the lost source; the loss is one error line and one event, the
// other capture goes on, and a new start picks the devices there are now.
TEST_P(UnplugTest, TheLostSourceFallsSilentAndNeverCarriesAnotherDevice) {
  const Unplug u = GetParam();
  {
    std::lock_guard lock(error_lines_mutex);
    error_lines.clear();
  }
  AudioCaptures captures(layer, sink);
  captures.set_error_line_writer(&record_error_line);
  ASSERT_TRUE(captures.start_system().ok);
  ASSERT_TRUE(captures.start_microphone(std::nullopt, "mic").ok);
  ASSERT_TRUE(sink.wait_for(2));

  const std::string index = module_index(u.module);
  ASSERT_FALSE(index.empty()) << command_output("pactl list short modules");
  ASSERT_TRUE(PrivatePulseServer::run({"pactl", "unload-module", index}));
  ASSERT_TRUE(sink.wait_for_event("audio-device-lost"));

  // Distinct tones into every device that is left: the call's speakers play 440 Hz, the microphone
  // hears 300 Hz. Whatever the server now takes as its defaults carries one of them.
  std::vector<std::unique_ptr<Tone>> tones;
  if (std::string(u.lost) != "system") tones.push_back(std::make_unique<Tone>(server.dir(), "speakers", 440, 0.5, 48000, 2, 4));
  tones.push_back(std::make_unique<Tone>(server.dir(), "mic_feed", 300, 0.5, 44100, 1, 4));
  const std::size_t before = sink.chunks().size();
  ASSERT_TRUE(sink.wait_for(before + 6));
  std::this_thread::sleep_for(1s);

  bool lost_seen = false, survivor_heard = false;
  for (const auto& [event, payload] : sink.events()) {
    if (event == "audio-device-lost") {
      EXPECT_EQ(payload, nlohmann::json({{"source", u.lost}, {"reason", "device"}}));
      lost_seen = true;
      continue;
    }
    if (event != "audio-chunk") continue;
    if (payload["source"] == u.lost) {
      EXPECT_FALSE(lost_seen) << "a chunk of the lost source arrived after its loss";
      EXPECT_LT(rms(decode(payload)), 0.05) << "the lost source carried sound";
    } else if (lost_seen) {
      const auto samples = decode(payload);
      if (rms(samples) > 0.3) {
        survivor_heard = true;
        EXPECT_NEAR(crossings_per_second(samples, 16000), 2 * u.survivor_tone, 40);
      }
    }
  }
  EXPECT_TRUE(survivor_heard) << "the other capture stopped hearing its own device";
  EXPECT_EQ(recorded_error_lines(),
            std::vector<std::string>{"audio stream error: the device associated with the stream is no longer available"});
  EXPECT_EQ(captures.state().sources().size(), 2u) << "both captures stay registered";

  // Starting again picks the current devices: the speakers' replacement, or the microphone once back.
  if (std::string(u.lost) == "mic") {
    EXPECT_EQ(captures.start_microphone(std::nullopt, "mic").error, "No microphone found");
    ASSERT_TRUE(PrivatePulseServer::run({"pactl", "load-module", "module-remap-source", "source_name=microphone",
                                         "master=mic_feed.monitor"}));
    ASSERT_TRUE(PrivatePulseServer::run({"pactl", "set-default-source", "microphone"}));
    EXPECT_TRUE(captures.start_microphone(std::nullopt, "mic").ok);
  } else {
    ASSERT_TRUE(PrivatePulseServer::run({"pactl", "set-default-sink", "mic_feed"}));
    EXPECT_TRUE(captures.start_system().ok);
  }
  const std::size_t restarted = sink.chunks().size();
  EXPECT_TRUE(sink.wait_for_source(u.lost, restarted)) << "the restarted capture sends nothing";
  EXPECT_EQ(captures.stop(std::nullopt), 2u);
}

INSTANTIATE_TEST_SUITE_P(EachDeviceKind, UnplugTest,
                         ::testing::Values(Unplug{"system", "mic", "sink_name=speakers", 300},
                                           Unplug{"mic", "system", "source_name=microphone", 440}),
                         [](const auto& info) { return std::string(info.param.lost); });

// The sound server dies during a call and comes back the way a desktop session brings it back: it
// answers first with only a placeholder output as its default, and the session's devices come a moment
// later. Both captures come back on their own devices: the call is heard, and so is the microphone.
TEST_F(PulseAudioLayerTest, AfterTheServerIsBackBothCapturesHearTheirOwnDevicesAgain) {
  {
    std::lock_guard lock(error_lines_mutex);
    error_lines.clear();
  }
  AudioCaptures captures(layer, sink);
  captures.set_error_line_writer(&record_error_line);
  ASSERT_TRUE(captures.start_system().ok);
  ASSERT_TRUE(captures.start_microphone(std::nullopt, "mic").ok);
  server.kill_server();
  ASSERT_TRUE(sink.wait_for_event("audio-device-lost"));
  std::this_thread::sleep_for(500ms);
  for (const auto& line : recorded_error_lines()) EXPECT_EQ(line.rfind("audio stream error: ", 0), 0u) << line;
  EXPECT_EQ(captures.state().sources(), (std::vector<std::string>{"mic", "system"}));

  server.restart(std::vector<std::string>{
      "load-module module-null-sink sink_name=auto_null sink_properties=device.description=Dummy",
      "set-default-sink auto_null"});
  ASSERT_TRUE(server.ready());
  std::this_thread::sleep_for(2500ms);  // longer than the captures take to look again
  for (const auto& line : kDevices) {
    std::vector<std::string> argv{"pactl"};
    std::istringstream words(line);
    for (std::string w; words >> w;) argv.push_back(w);
    ASSERT_TRUE(PrivatePulseServer::run(argv)) << line;
  }
  ASSERT_TRUE(sink.wait_for_event("audio-device-restored", 20s));

  // What each capture hears from its own device now, one at a time (the call's tone, then the user's).
  const auto heard = [&](const std::string& source, const std::string& device, double freq, int rate, int channels) {
    std::this_thread::sleep_for(3s);  // both captures are back by then, whichever came first
    Tone tone(server.dir(), device, freq, 0.5, rate, channels, 3);
    const std::size_t before = sink.chunks().size();
    EXPECT_TRUE(sink.wait_for(before + 6));
    double loudest = 0, tone_rate = 0;
    const auto chunks = sink.chunks();
    for (std::size_t i = before; i < chunks.size(); ++i) {
      if (chunks[i]["source"] != source) continue;
      const auto samples = decode(chunks[i]);
      if (rms(samples) > loudest) {
        loudest = rms(samples);
        tone_rate = crossings_per_second(samples, 16000);
      }
    }
    EXPECT_GT(loudest, 0.3) << source << " does not hear " << device << " after the server came back";
    EXPECT_NEAR(tone_rate, 2 * freq, 40) << source;
  };
  heard("system", "speakers", 440, 48000, 2);
  heard("mic", "mic_feed", 300, 44100, 1);

  std::map<std::string, int> lost, restored;
  for (const auto& [event, payload] : sink.events()) {
    if (event == "audio-device-lost") {
      EXPECT_EQ(payload["reason"], "server");
      ++lost[payload["source"].get<std::string>()];
    }
    if (event == "audio-device-restored") ++restored[payload["source"].get<std::string>()];
  }
  EXPECT_EQ(lost, (std::map<std::string, int>{{"mic", 1}, {"system", 1}}));
  EXPECT_EQ(restored, (std::map<std::string, int>{{"mic", 1}, {"system", 1}}));
  EXPECT_EQ(captures.stop(std::nullopt), 2u);
}

// A server that accepted the connection and then stopped answering (SIGSTOP): the start gives up within
// its bound with a clear text and registers nothing.
TEST_F(PulseAudioLayerTest, AStartAgainstAServerThatNeverAnswersFailsWithinTheBound) {
  // The audio thread stays blocked on the stopped server after the start has given up; the layer it
  // uses must outlive this test.
  static PulseAudioLayer lasting_layer;
  AudioCaptures captures(lasting_layer, sink);
  server.pause();
  auto outcome = captures.start_system();
  server.resume();
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.error, audio_text::kNoAnswer);
  EXPECT_TRUE(captures.state().sources().empty());
}

class PulseWithoutSpeakersTest : public ::testing::Test {
 protected:
  PrivatePulseServer server{{}};
  PulseAudioLayer layer;
  ChunkSink sink;
};

TEST_F(PulseWithoutSpeakersTest, NoDefaultSinkMeansNoSpeakers) {
  ASSERT_TRUE(server.ready());
  AudioCaptures captures(layer, sink);
  EXPECT_EQ(to_json(captures.setup()),
            nlohmann::json::parse(
                R"({"inputs":[],"default_input":null,"system_audio":false,"outputs":[],"default_output":null})"));
  EXPECT_EQ(captures.start_system().error, "No speakers found");
  EXPECT_EQ(captures.start_microphone(std::nullopt, "mic").error, "No microphone found");
}

}  // namespace
}  // namespace torvel

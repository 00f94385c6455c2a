#include "audio_captures.h"

#include <atomic>
#include <cstdio>
#include <future>
#include <shared_mutex>

#include "detached_thread.h"
#include "echo_canceller.h"
#include "stream_converter.h"

namespace torvel {

struct AudioCaptures::Gate {
  std::shared_mutex mutex;
  EventSink* sink;

  void emit(std::string_view event, const nlohmann::json& payload) {
    std::shared_lock lock(mutex);
    if (sink != nullptr) sink->emit(event, payload);
  }
  void close() {
    std::unique_lock lock(mutex);
    sink = nullptr;
  }
};

namespace {

void write_to_stderr(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

bool is_supported(SampleFormat f) {
  return f == SampleFormat::F32 || f == SampleFormat::I16 || f == SampleFormat::I32 || f == SampleFormat::U16;
}

// What the audio thread reports to the starter: none for success, else the failure text.
using ReadyReport = std::optional<std::string>;

struct CaptureRequest {
  AudioLayer* layer;
  std::shared_ptr<AudioCaptures::Gate> gate;
  std::shared_ptr<EchoCanceller> echo;
  AudioCaptures::ErrorLineWriter error_writer;
  std::chrono::milliseconds reconnect_interval;
  std::chrono::milliseconds device_return_limit;
  bool system = false;
  std::optional<std::string> device_name;
  std::string source;
};

// One capture's turn as the echo canceller's far end (the call) or near end (a microphone).
class EchoRun {
 public:
  EchoRun(std::shared_ptr<EchoCanceller> echo, bool far, std::uint32_t rate)
      : echo_(std::move(echo)), far_(far), run_(far_ ? echo_->far_begin(rate) : echo_->near_begin()) {}
  ~EchoRun() { far_ ? echo_->far_end(run_) : echo_->near_end(run_); }
  EchoRun(const EchoRun&) = delete;
  EchoRun& operator=(const EchoRun&) = delete;

  // The converter's samples from `from` on are new.
  void feed(std::vector<std::int16_t>& samples, std::size_t from, std::uint32_t rate) {
    if (far_) {
      echo_->push_far(run_, samples.data() + from, samples.size() - from);
    } else {
      echo_->cancel(run_, samples, from, rate);
    }
  }

 private:
  std::shared_ptr<EchoCanceller> echo_;
  bool far_;
  std::uint64_t run_;
};

// Set by a stream's error callback when the sound server went away; the audio thread then opens the
// capture again once the server is back.
using ServerLostFlag = std::shared_ptr<std::atomic<bool>>;

// Picks the device: the default one, or the named one among recording devices, then playback devices.
LayerResult<AudioEndpoint> choose_device(const CaptureRequest& req) {
  if (req.system && (!req.device_name || req.device_name->empty())) {
    if (auto d = req.layer->default_endpoint(EndpointKind::Render)) return *d;
    return LayerResult<AudioEndpoint>::failure(audio_text::kNoSpeakers);
  }
  if (req.system) {
    // A chosen output that is gone is reported, never swapped for another one unasked.
    if (auto all = req.layer->endpoints()) {
      for (const auto& d : *all) {
        if (d.kind == EndpointKind::Render && d.name && *d.name == *req.device_name) return d;
      }
    }
    return LayerResult<AudioEndpoint>::failure(audio_text::kDeviceNotFound);
  }
  if (!req.device_name || req.device_name->empty()) {
    if (auto d = req.layer->default_endpoint(EndpointKind::Capture)) return *d;
    return LayerResult<AudioEndpoint>::failure(audio_text::kNoMicrophone);
  }
  if (auto all = req.layer->endpoints()) {
    for (EndpointKind kind : {EndpointKind::Capture, EndpointKind::Render}) {
      for (const auto& d : *all) {
        if (d.kind == kind && d.name && *d.name == *req.device_name) return d;
      }
    }
  }
  return LayerResult<AudioEndpoint>::failure(audio_text::kDeviceNotFound);
}

LayerResult<std::unique_ptr<AudioInputStream>> open_stream(const CaptureRequest& req, const AudioEndpoint& device,
                                                            const ServerLostFlag& server_lost) {
  using StreamResult = LayerResult<std::unique_ptr<AudioInputStream>>;
  auto config = req.layer->default_config(device);
  if (!config.ok()) return StreamResult::failure(config.error());
  if (!is_supported(config.value().format)) {
    return StreamResult::failure(std::string(audio_text::kUnsupportedFormat) +
                                 sample_format_name(config.value().format));
  }
  const StreamConfig cfg = stream_config(config.value(), req.layer->resamples());
  // The converter belongs to the data callback, which runs on the layer's callback thread only.
  auto converter = std::make_shared<StreamConverter>(req.source, cfg.rate, cfg.channels);
  // The call capture is the echo canceller's far end and every microphone capture its near end, for as
  // long as the stream (and so this callback) lives.
  auto echo_run = std::make_shared<EchoRun>(req.echo, req.system, converter->rate);
  auto on_data = [converter, echo_run, gate = req.gate, format = cfg.format](const void* data, std::size_t count) {
    const std::size_t before = converter->samples.size();
    converter->push(format, data, count);
    echo_run->feed(converter->samples, before, converter->rate);
    if (auto chunk = converter->take_chunk()) gate->emit("audio-chunk", to_json(*chunk));
  };
  // The capture stays registered and silent; the page learns why, so the user is not left talking to
  // nothing.
  auto on_error = [writer = req.error_writer, gate = req.gate, source = req.source, server_lost](
                      StreamFault fault, const std::string& text) {
    writer(std::string(audio_text::kStreamErrorPrefix) + " " + text);
    const bool server = fault == StreamFault::ServerLost;
    if (server) server_lost->store(true);
    gate->emit(audio_event::kDeviceLost, {{"source", source}, {"reason", server ? "server" : "device"}});
  };
  const std::string label = device.kind == EndpointKind::Render ? "Call audio" : "Microphone";
  auto stream = req.layer->build_input_stream(device, cfg, label, std::move(on_data), std::move(on_error));
  if (!stream.ok()) return stream;
  if (auto error = stream.value()->start()) {
    stream.value().reset();
    return StreamResult::failure(*error);
  }
  return stream;
}

// After the sound server went away: which device to open on the server that is back, if any yet. The
// device the capture was recording, as soon as the server lists it again; the choice a start would make
// (the current default, or the same name) only once it has stayed away for `device_return_limit` since
// the server answered again. Until the server's devices have settled, its default may be a placeholder
// or another device that happened to come first: recording that would leave the call unheard while the
// screen says it is heard.
class DeviceReturn {
 public:
  using Clock = std::chrono::steady_clock;
  DeviceReturn(AudioEndpoint recorded, std::chrono::milliseconds limit) : recorded_(std::move(recorded)), limit_(limit) {}

  std::optional<AudioEndpoint> next(const CaptureRequest& req, Clock::time_point now) {
    auto listed = req.layer->endpoints();
    if (!listed) {
      back_since_.reset();  // still away
      return std::nullopt;
    }
    if (!back_since_) back_since_ = now;
    for (const auto& d : *listed) {
      if (d.id == recorded_.id && d.kind == recorded_.kind) return d;
    }
    if (now - *back_since_ < limit_) return std::nullopt;
    auto chosen = choose_device(req);
    if (!chosen.ok()) return std::nullopt;
    return chosen.value();
  }

  // The capture runs on `device` from now on; a later loss waits for that one.
  void reopened(const AudioEndpoint& device) {
    recorded_ = device;
    back_since_.reset();
  }

 private:
  AudioEndpoint recorded_;
  std::chrono::milliseconds limit_;
  std::optional<Clock::time_point> back_since_;
};

std::unique_ptr<AudioInputStream> reopen(const CaptureRequest& req, const AudioEndpoint& device,
                                         const ServerLostFlag& server_lost) {
  server_lost->store(false);
  auto stream = open_stream(req, device, server_lost);
  if (!stream.ok()) {
    server_lost->store(true);
    return nullptr;
  }
  return std::move(stream.value());
}

void run_audio_thread(CaptureRequest req, std::promise<ReadyReport> ready, StopReceiver stop) {
  // An exception leaves the promise unset; the starter then reports that the thread stopped.
  try {
    auto server_lost = std::make_shared<std::atomic<bool>>(false);
    auto device = choose_device(req);
    if (!device.ok()) {
      ready.set_value(device.error());
      return;
    }
    auto opened = open_stream(req, device.value(), server_lost);
    if (!opened.ok()) {
      ready.set_value(opened.error());
      return;
    }
    std::unique_ptr<AudioInputStream> stream = std::move(opened.value());
    ready.set_value(std::nullopt);
    DeviceReturn device_return(device.value(), req.device_return_limit);
    while (!stop.wait_for(req.reconnect_interval)) {
      if (!server_lost->load()) continue;
      stream.reset();  // the dead stream and its connection go before a new one is tried
      auto target = device_return.next(req, DeviceReturn::Clock::now());
      if (!target) continue;
      stream = reopen(req, *target, server_lost);
      if (!stream) continue;
      device_return.reopened(*target);
      if (!stop.raised()) req.gate->emit(audio_event::kDeviceRestored, {{"source", req.source}});
    }
    stream.reset();
  } catch (...) {
  }
}

}  // namespace

nlohmann::json to_json(const std::vector<AudioDevice>& devices) {
  auto out = nlohmann::json::array();
  for (const auto& d : devices) out.push_back({{"name", d.name}, {"is_input", d.is_input}});
  return out;
}

nlohmann::json to_json(const AudioSetup& setup) {
  return {{"inputs", setup.inputs},
          {"default_input", setup.default_input ? nlohmann::json(*setup.default_input) : nlohmann::json(nullptr)},
          {"system_audio", setup.system_audio},
          {"outputs", setup.outputs},
          {"default_output", setup.default_output ? nlohmann::json(*setup.default_output) : nlohmann::json(nullptr)}};
}

AudioCaptures::AudioCaptures(AudioLayer& layer, EventSink& events, Timing timing)
    : layer_(layer),
      timing_(timing),
      gate_(std::make_shared<Gate>()),
      echo_(std::make_shared<EchoCanceller>()),
      error_writer_(&write_to_stderr) {
  gate_->sink = &events;
}

AudioCaptures::~AudioCaptures() {
  gate_->close();
  state_.stop(std::nullopt);
}

std::vector<AudioDevice> AudioCaptures::list_devices() {
  std::vector<AudioDevice> out;
  auto all = layer_.endpoints();
  if (!all) return out;
  for (EndpointKind kind : {EndpointKind::Capture, EndpointKind::Render}) {
    for (const auto& d : *all) {
      if (d.kind == kind && d.name) out.push_back({*d.name, kind == EndpointKind::Capture});
    }
  }
  return out;
}

AudioSetup AudioCaptures::setup() {
  AudioSetup s;
  if (auto all = layer_.endpoints()) {
    for (const auto& d : *all) {
      if (d.kind == EndpointKind::Capture && d.name) s.inputs.push_back(*d.name);
      if (d.kind == EndpointKind::Render && d.name) s.outputs.push_back(*d.name);
    }
  }
  if (auto d = layer_.default_endpoint(EndpointKind::Capture)) s.default_input = d->name;
  auto output = layer_.default_endpoint(EndpointKind::Render);
  s.system_audio = output.has_value();
  if (output) s.default_output = output->name;
  return s;
}

StartOutcome AudioCaptures::start_microphone(const std::optional<std::string>& device_name, const std::string& source) {
  return start(Variant::Microphone, device_name, source);
}

StartOutcome AudioCaptures::start_system(const std::optional<std::string>& device_name) {
  return start(Variant::System, device_name, "system");
}

std::size_t AudioCaptures::stop(const std::optional<std::string>& source) { return state_.stop(source); }

StartOutcome AudioCaptures::start(Variant variant, std::optional<std::string> device_name, const std::string& source) {
  state_.stop(source);
  auto [handle, receiver] = make_stop_signal();
  std::promise<ReadyReport> ready;
  auto report = ready.get_future();
  CaptureRequest req{&layer_,
                     gate_,
                     echo_,
                     error_writer_,
                     timing_.reconnect_interval,
                     timing_.device_return_limit,
                     variant == Variant::System,
                     std::move(device_name),
                     source};
  start_detached_thread([req = std::move(req), ready = std::move(ready), receiver = std::move(receiver)]() mutable {
    run_audio_thread(std::move(req), std::move(ready), std::move(receiver));
  });

  // A server that accepted the connection but never answers must not hold the start for ever. The
  // thread keeps trying; the raised stop signal makes it close whatever it opens late.
  if (report.wait_for(timing_.start_limit) != std::future_status::ready) {
    handle.raise();
    return {false, audio_text::kNoAnswer};
  }
  ReadyReport outcome;
  try {
    outcome = report.get();
  } catch (const std::future_error&) {
    return {false, audio_text::kThreadStopped};
  }
  if (outcome) return {false, *outcome};
  state_.insert(source, std::move(handle));
  return {true, {}};
}

}  // namespace torvel

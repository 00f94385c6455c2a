#include "pulse_audio_layer.h"

#include <pulse/pulseaudio.h>

#include <cstring>

namespace torvel {

namespace {

constexpr const char* kApplicationName = "Torvel Vuredizar AI";
constexpr const char* kApplicationId = "com.veridane.torvel";
// Device buffers of about 20 ms: chunks then leave at half a second plus at most one buffer.
constexpr pa_usec_t kFragmentUsec = 20 * 1000;

pa_proplist* application_props() {
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, kApplicationName);
  pa_proplist_sets(props, PA_PROP_APPLICATION_ID, kApplicationId);
  pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, kApplicationId);
  return props;
}

// One connection to the server with its own event-loop thread. Callers hold the loop's lock while they
// use the context.
class Connection {
 public:
  // None, with the server's error text in `error`, when the server cannot be reached.
  static std::unique_ptr<Connection> open(std::string& error) {
    auto c = std::unique_ptr<Connection>(new Connection());
    if (c->loop_ == nullptr) {
      error = "cannot create the audio event loop";
      return nullptr;
    }
    pa_proplist* props = application_props();
    c->context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(c->loop_), kApplicationName, props);
    pa_proplist_free(props);
    if (c->context_ == nullptr) {
      error = "cannot create the audio context";
      return nullptr;
    }
    pa_context_set_state_callback(c->context_, &Connection::on_state, c->loop_);
    // No autospawn: a missing server is reported, never started behind the user's back.
    if (pa_context_connect(c->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      error = pa_strerror(pa_context_errno(c->context_));
      return nullptr;
    }
    pa_threaded_mainloop_set_name(c->loop_, "torvel-audio");
    if (pa_threaded_mainloop_start(c->loop_) < 0) {
      error = "cannot start the audio event loop";
      return nullptr;
    }
    Lock lock(*c);
    for (;;) {
      const pa_context_state_t state = pa_context_get_state(c->context_);
      if (state == PA_CONTEXT_READY) break;
      if (!PA_CONTEXT_IS_GOOD(state)) {
        error = pa_strerror(pa_context_errno(c->context_));
        return nullptr;  // the lock is released before the connection is destroyed
      }
      c->wait();
    }
    return c;
  }

  ~Connection() {
    if (loop_ == nullptr) return;
    if (context_ != nullptr) {
      pa_threaded_mainloop_lock(loop_);
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
      pa_threaded_mainloop_unlock(loop_);
    }
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
  }

  class Lock {
   public:
    explicit Lock(Connection& c) : loop_(c.loop_) { pa_threaded_mainloop_lock(loop_); }
    ~Lock() { pa_threaded_mainloop_unlock(loop_); }

   private:
    pa_threaded_mainloop* loop_;
  };

  pa_context* context() const { return context_; }
  pa_threaded_mainloop* loop() const { return loop_; }
  void wait() { pa_threaded_mainloop_wait(loop_); }
  int error() const { return pa_context_errno(context_); }

  // Waits, lock held, for an operation to finish; false when it could not be started.
  bool finish(pa_operation* op) {
    if (op == nullptr) return false;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) wait();
    const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    pa_operation_unref(op);
    return done;
  }

 private:
  Connection() : loop_(pa_threaded_mainloop_new()) {}
  static void on_state(pa_context*, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

struct SourceRecord {
  std::string name;
  std::optional<std::string> description;
  bool is_monitor = false;
  pa_sample_spec spec{};
};

struct SinkRecord {
  std::string name;
  std::optional<std::string> description;
  std::string monitor_source;
};

struct ServerView {
  std::string default_source, default_sink;
  std::vector<SourceRecord> sources;
  std::vector<SinkRecord> sinks;
};

struct Query {
  Connection* connection;
  ServerView* view;
};

void on_server_info(pa_context*, const pa_server_info* info, void* data) {
  auto* q = static_cast<Query*>(data);
  if (info != nullptr) {
    if (info->default_source_name != nullptr) q->view->default_source = info->default_source_name;
    if (info->default_sink_name != nullptr) q->view->default_sink = info->default_sink_name;
  }
  pa_threaded_mainloop_signal(q->connection->loop(), 0);
}

void on_source_info(pa_context*, const pa_source_info* info, int eol, void* data) {
  auto* q = static_cast<Query*>(data);
  if (eol == 0 && info != nullptr && info->name != nullptr) {
    SourceRecord r;
    r.name = info->name;
    if (info->description != nullptr) r.description = info->description;
    r.is_monitor = info->monitor_of_sink != PA_INVALID_INDEX;
    r.spec = info->sample_spec;
    q->view->sources.push_back(std::move(r));
  }
  pa_threaded_mainloop_signal(q->connection->loop(), 0);
}

void on_sink_info(pa_context*, const pa_sink_info* info, int eol, void* data) {
  auto* q = static_cast<Query*>(data);
  if (eol == 0 && info != nullptr && info->name != nullptr && info->monitor_source_name != nullptr) {
    SinkRecord r;
    r.name = info->name;
    if (info->description != nullptr) r.description = info->description;
    r.monitor_source = info->monitor_source_name;
    q->view->sinks.push_back(std::move(r));
  }
  pa_threaded_mainloop_signal(q->connection->loop(), 0);
}

std::optional<ServerView> read_server() {
  std::string error;
  auto connection = Connection::open(error);
  if (!connection) return std::nullopt;
  ServerView view;
  Query q{connection.get(), &view};
  Connection::Lock lock(*connection);
  pa_context* ctx = connection->context();
  if (!connection->finish(pa_context_get_server_info(ctx, &on_server_info, &q))) return std::nullopt;
  if (!connection->finish(pa_context_get_source_info_list(ctx, &on_source_info, &q))) return std::nullopt;
  if (!connection->finish(pa_context_get_sink_info_list(ctx, &on_sink_info, &q))) return std::nullopt;
  return view;
}

// Recording devices are the sources that do not monitor a sink: a playback device already stands for
// its monitor. The id of a playback device is the monitor source that its loopback records from.
AudioEndpoint capture_endpoint(const SourceRecord& s) { return {s.name, EndpointKind::Capture, s.description}; }
AudioEndpoint render_endpoint(const SinkRecord& s) { return {s.monitor_source, EndpointKind::Render, s.description}; }

std::optional<SampleFormat> format_of(pa_sample_format_t f) {
  switch (f) {
    case PA_SAMPLE_U8: return SampleFormat::U8;
    case PA_SAMPLE_S16LE:
    case PA_SAMPLE_S16BE:
    // Companded 8-bit formats: the server expands them to 16-bit for us.
    case PA_SAMPLE_ALAW:
    case PA_SAMPLE_ULAW: return SampleFormat::I16;
    case PA_SAMPLE_S32LE:
    case PA_SAMPLE_S32BE:
    // 24-bit devices: the server widens them to 32-bit without loss.
    case PA_SAMPLE_S24LE:
    case PA_SAMPLE_S24BE:
    case PA_SAMPLE_S24_32LE:
    case PA_SAMPLE_S24_32BE: return SampleFormat::I32;
    case PA_SAMPLE_FLOAT32LE:
    case PA_SAMPLE_FLOAT32BE: return SampleFormat::F32;
    default: return std::nullopt;
  }
}

std::optional<pa_sample_format_t> pulse_format(SampleFormat f) {
  switch (f) {
    case SampleFormat::I16: return PA_SAMPLE_S16NE;
    case SampleFormat::I32: return PA_SAMPLE_S32NE;
    case SampleFormat::F32: return PA_SAMPLE_FLOAT32NE;
    default: return std::nullopt;
  }
}

std::string text_of(int error) {
  switch (error) {
    case PA_ERR_NOENTITY: return audio_layer_text::kDeviceNotAvailable;
    case PA_ERR_NOTSUPPORTED: return audio_layer_text::kStreamConfigNotSupported;
    case PA_ERR_INVALID: return audio_layer_text::kInvalidArgument;
    default: return audio_layer_text::backend_specific(pa_strerror(error));
  }
}

struct SpecQuery {
  Connection* connection;
  std::optional<pa_sample_spec> spec;
};

void on_spec(pa_context*, const pa_source_info* info, int eol, void* data) {
  auto* q = static_cast<SpecQuery*>(data);
  if (eol == 0 && info != nullptr) q->spec = info->sample_spec;
  pa_threaded_mainloop_signal(q->connection->loop(), 0);
}

class PulseInputStream final : public AudioInputStream {
 public:
  PulseInputStream(std::unique_ptr<Connection> connection, AudioDataCallback on_data, AudioErrorCallback on_error,
                   std::size_t sample_size)
      : connection_(std::move(connection)),
        on_data_(std::move(on_data)),
        on_error_(std::move(on_error)),
        sample_size_(sample_size) {}

  ~PulseInputStream() override {
    if (stream_ != nullptr) {
      Connection::Lock lock(*connection_);
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_set_read_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
    }
    // The connection's loop thread ends with it; no callback runs after this point.
  }

  // Creates the stream, corked, and waits until the server accepted it.
  std::optional<std::string> connect(const std::string& source, const StreamConfig& config, pa_sample_format_t format,
                                     const std::string& label) {
    Connection::Lock lock(*connection_);
    pa_sample_spec spec{format, config.rate, static_cast<std::uint8_t>(config.channels)};
    pa_channel_map map;
    if (!pa_sample_spec_valid(&spec) ||
        pa_channel_map_init_extend(&map, config.channels, PA_CHANNEL_MAP_DEFAULT) == nullptr) {
      return audio_layer_text::kStreamConfigNotSupported;
    }
    pa_proplist* props = application_props();
    pa_proplist_sets(props, PA_PROP_MEDIA_NAME, label.c_str());
    // "production" rather than "phone": a phone stream makes the server cork or duck other playback,
    // which would silence the very call being captured.
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "production");
    stream_ = pa_stream_new_with_proplist(connection_->context(), label.c_str(), &spec, &map, props);
    pa_proplist_free(props);
    if (stream_ == nullptr) return text_of(connection_->error());
    pa_stream_set_state_callback(stream_, &PulseInputStream::on_state, this);
    pa_stream_set_read_callback(stream_, &PulseInputStream::on_read, this);
    pa_stream_set_suspended_callback(stream_, &PulseInputStream::on_suspended, this);

    pa_buffer_attr attr;
    std::memset(&attr, 0xff, sizeof attr);
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentUsec, &spec));
    // DONT_MOVE: when the device goes away the server would otherwise move the stream to its default
    // source, and the call capture would quietly start carrying the microphone (or the other way
    // round). The stream ends instead, and that is reported.
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(stream_, source.c_str(), &attr, flags) < 0) return text_of(connection_->error());
    for (;;) {
      const pa_stream_state_t state = pa_stream_get_state(stream_);
      if (state == PA_STREAM_READY) return std::nullopt;
      if (!PA_STREAM_IS_GOOD(state)) return text_of(connection_->error());
      connection_->wait();
    }
  }

  std::optional<std::string> start() override {
    Connection::Lock lock(*connection_);
    bool ok = false;
    struct Done {
      Connection* connection;
      bool* ok;
    } done{connection_.get(), &ok};
    auto on_done = [](pa_stream*, int success, void* data) {
      auto* d = static_cast<Done*>(data);
      *d->ok = success != 0;
      pa_threaded_mainloop_signal(d->connection->loop(), 0);
    };
    if (!connection_->finish(pa_stream_cork(stream_, 0, on_done, &done)) || !ok ||
        pa_stream_get_state(stream_) != PA_STREAM_READY) {
      const int error = connection_->error();
      return error == PA_ERR_NOENTITY || error == PA_ERR_KILLED ? audio_layer_text::kStreamDeviceGone
                                                                : audio_layer_text::backend_specific(pa_strerror(error));
    }
    started_ = true;
    return std::nullopt;
  }

 private:
  // The stream's end after the start: the server killed it (its device was removed) or the connection
  // to the server is gone. Either is reported once; nothing is delivered afterwards.
  static void on_state(pa_stream* stream, void* self) {
    auto* s = static_cast<PulseInputStream*>(self);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (s->started_ && (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)) {
      const bool server_gone = pa_context_get_state(s->connection_->context()) != PA_CONTEXT_READY;
      const int error = s->connection_->error();
      if (server_gone) {
        s->fail(StreamFault::ServerLost, pa_strerror(error == PA_OK ? PA_ERR_CONNECTIONTERMINATED : error));
      } else {
        s->fail(StreamFault::DeviceLost, audio_layer_text::kStreamDeviceGone);
      }
    }
    pa_threaded_mainloop_signal(s->connection_->loop(), 0);
  }

  // A suspended device delivers nothing (another session took the sound card, a profile switch, the
  // user's suspend): for the user that is the same as a device that went away.
  static void on_suspended(pa_stream* stream, void* self) {
    auto* s = static_cast<PulseInputStream*>(self);
    if (s->started_ && pa_stream_is_suspended(stream) == 1) {
      s->fail(StreamFault::DeviceLost, "the device associated with the stream was suspended");
    }
  }

  void fail(StreamFault fault, const std::string& text) {
    if (failed_) return;
    failed_ = true;
    on_error_(fault, text);
  }

  // Runs on the loop thread: each peeked fragment is one device buffer.
  static void on_read(pa_stream* stream, std::size_t, void* self) {
    auto* s = static_cast<PulseInputStream*>(self);
    while (pa_stream_readable_size(stream) > 0) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
      // A hole (no data) is skipped; a stream that failed stays silent, whatever the server still sends.
      if (data != nullptr && !s->failed_) s->on_data_(data, bytes / s->sample_size_);
      pa_stream_drop(stream);
    }
  }

  std::unique_ptr<Connection> connection_;
  AudioDataCallback on_data_;
  AudioErrorCallback on_error_;
  std::size_t sample_size_;
  pa_stream* stream_ = nullptr;
  bool started_ = false;
  bool failed_ = false;
};

}  // namespace

std::optional<std::vector<AudioEndpoint>> PulseAudioLayer::endpoints() {
  auto view = read_server();
  if (!view) return std::nullopt;
  std::vector<AudioEndpoint> out;
  for (const auto& s : view->sources) {
    if (!s.is_monitor) out.push_back(capture_endpoint(s));
  }
  for (const auto& s : view->sinks) out.push_back(render_endpoint(s));
  return out;
}

std::optional<AudioEndpoint> PulseAudioLayer::default_endpoint(EndpointKind kind) {
  auto view = read_server();
  if (!view) return std::nullopt;
  if (kind == EndpointKind::Capture) {
    // With no microphone the server falls back to a monitor as its default source; that is not a
    // microphone, and recording it would put the call into the "mic" stream.
    for (const auto& s : view->sources) {
      if (s.name == view->default_source && !s.is_monitor) return capture_endpoint(s);
    }
    return std::nullopt;
  }
  for (const auto& s : view->sinks) {
    if (s.name == view->default_sink) return render_endpoint(s);
  }
  return std::nullopt;
}

LayerResult<StreamConfig> PulseAudioLayer::default_config(const AudioEndpoint& device) {
  std::string error;
  auto connection = Connection::open(error);
  if (!connection) return LayerResult<StreamConfig>::failure(audio_layer_text::backend_specific(error));
  SpecQuery q{connection.get(), std::nullopt};
  {
    Connection::Lock lock(*connection);
    connection->finish(pa_context_get_source_info_by_name(connection->context(), device.id.c_str(), &on_spec, &q));
  }
  if (!q.spec) return LayerResult<StreamConfig>::failure(audio_layer_text::kDeviceNotAvailable);
  StreamConfig config;
  config.rate = q.spec->rate;
  config.channels = q.spec->channels;
  if (auto f = format_of(q.spec->format)) {
    config.format = *f;
  } else {
    return LayerResult<StreamConfig>::failure(audio_layer_text::kStreamTypeNotSupported);
  }
  return config;
}

LayerResult<std::unique_ptr<AudioInputStream>> PulseAudioLayer::build_input_stream(const AudioEndpoint& device,
                                                                                    const StreamConfig& config,
                                                                                    const std::string& label,
                                                                                    AudioDataCallback on_data,
                                                                                    AudioErrorCallback on_error) {
  using Result = LayerResult<std::unique_ptr<AudioInputStream>>;
  auto format = pulse_format(config.format);
  if (!format) return Result::failure(audio_layer_text::kStreamConfigNotSupported);
  std::string error;
  auto connection = Connection::open(error);
  if (!connection) return Result::failure(audio_layer_text::backend_specific(error));
  pa_sample_spec probe{*format, 1, 1};
  auto stream = std::make_unique<PulseInputStream>(std::move(connection), std::move(on_data), std::move(on_error),
                                                   pa_sample_size(&probe));
  if (auto failure = stream->connect(device.id, config, *format, label)) return Result::failure(*failure);
  return Result(std::unique_ptr<AudioInputStream>(std::move(stream)));
}

}  // namespace torvel

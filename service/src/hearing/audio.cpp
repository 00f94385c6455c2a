/*
 * Turns uploaded recording bytes into mono 16-bit samples at kRate, or into an AudioFailure that
 * carries an HTTP status and a message for the client. decode_audio picks a path from the first
 * bytes. A RIFF/WAVE file goes through a hand-written chunk parser that mixes all channels to
 * float, then through resample_to_16k. WebM, Ogg and MP4 go through libavformat reading from
 * memory by custom read and seek callbacks, are decoded by libavcodec, and are converted frame by
 * frame by a resampler built from the first decoded frame. Both paths reject recordings past
 * kMaxSeconds, and encode_wav writes samples back as a plain PCM WAV.
 */
#include "hearing/audio.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

namespace tv::hearing {

namespace {

// The container path can only learn the length as decoded samples arrive, so it counts output
// samples against this cap; the WAV path instead divides its header's frame count by the rate.
constexpr std::size_t kMaxSamples16k = static_cast<std::size_t>(kMaxSeconds * kRate);

AudioFailure too_long() {
  return AudioFailure{413, "The recording is too long (at most " + std::to_string(static_cast<int>(kMaxSeconds)) +
                               " seconds)."};
}

// RIFF stores every number little-endian; callers check that four (or two) bytes remain before
// reading.
std::uint32_t le32(const unsigned char *p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t le16(const unsigned char *p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// Clamping first makes a float sample past full scale saturate at ±32767 rather than wrap when
// narrowed.
std::int16_t to_s16(float v) {
  float scaled = std::round(std::clamp(v, -1.0f, 1.0f) * 32767.0f);
  return static_cast<std::int16_t>(scaled);
}

// ---- WAV ---------------------------------------------------------------------------------------

std::variant<Pcm16k, AudioFailure> decode_wav(std::string_view bytes) {
  const auto *b = reinterpret_cast<const unsigned char *>(bytes.data());
  const std::size_t n = bytes.size();
  std::optional<std::uint16_t> format, channels, bits;
  std::uint32_t rate = 0;
  const unsigned char *data = nullptr;
  std::size_t data_size = 0;
  // Chunks begin after the 12-byte RIFF header ("RIFF", size, "WAVE"); each has a 4-byte id, a
  // 4-byte size, then its body.
  std::size_t pos = 12;
  while (pos + 8 <= n) {
    std::string_view id(bytes.data() + pos, 4);
    std::size_t size = le32(b + pos + 4);
    std::size_t body = pos + 8;
    if (id == "fmt ") {
      if (size < 16 || body + 16 > n) return AudioFailure{400, "The WAV file's format block is damaged."};
      format = le16(b + body);
      channels = le16(b + body + 2);
      rate = le32(b + body + 4);
      bits = le16(b + body + 14);
      // WAVE_FORMAT_EXTENSIBLE names the real format in the first two bytes of its sub-format GUID.
      if (*format == 0xFFFE && size >= 40 && body + 26 <= n) format = le16(b + body + 24);
    } else if (id == "data") {
      data = b + body;
      // Streaming writers leave the size at 0 or 0xFFFFFFFF: the samples then run to the end.
      data_size = (size == 0 || size == 0xFFFFFFFFu || body + size > n) ? n - body : size;
      break;
    }
    // A chunk claiming more bytes than remain ends the walk. A chunk of odd size is followed by a
    // pad byte: a 5-byte chunk at 12 has its body at 20, and the next chunk starts at 26.
    if (size > n - body) break;
    pos = body + size + (size & 1);
  }
  if (!format || !data) return AudioFailure{400, "The WAV file has no sound data."};
  // Format 1 is integer PCM and 3 is IEEE float; only those, at these sample widths, are decoded
  // below.
  bool pcm = *format == 1 && (*bits == 8 || *bits == 16 || *bits == 24 || *bits == 32);
  bool flt = *format == 3 && *bits == 32;
  if (!pcm && !flt) return AudioFailure{415, "This WAV encoding cannot be read. Send 16-bit PCM."};
  if (*channels < 1 || *channels > 8) return AudioFailure{400, "The WAV file has an invalid channel count."};
  if (rate < 4000 || rate > 192000) return AudioFailure{415, "The WAV sample rate must be between 4 and 192 kHz."};

  // A trailing partial frame is dropped by the division. For example, stereo 16-bit uses 4 bytes a
  // frame, so 1001 data bytes give 250 frames.
  const std::size_t frame_bytes = static_cast<std::size_t>(*channels) * (*bits / 8);
  const std::size_t frames = data_size / frame_bytes;
  // The length is checked before the mono buffer is allocated, so an overlong file is refused
  // before memory is taken for it.
  if (static_cast<double>(frames) / rate > kMaxSeconds) return too_long();

  std::vector<float> mono(frames);
  const int ch = *channels;
  for (std::size_t f = 0; f < frames; ++f) {
    const unsigned char *p = data + f * frame_bytes;
    float sum = 0;
    for (int c = 0; c < ch; ++c) {
      float v = 0;
      switch (*bits) {
        // 8-bit WAV samples are unsigned, with 128 as silence.
        case 8: v = (static_cast<int>(p[0]) - 128) / 128.0f; break;
        case 16: v = static_cast<std::int16_t>(le16(p)) / 32768.0f; break;
        case 24: {
          // The three bytes are shifted into the top of a 32-bit word, so the top byte's high bit
          // becomes the sign. The value then scales like 32-bit PCM: bytes 00 00 80 give
          // 0x80000000, which is -1.0.
          std::int32_t s = static_cast<std::int32_t>(p[0] << 8 | p[1] << 16 | static_cast<std::uint32_t>(p[2]) << 24);
          v = static_cast<float>(s) / 2147483648.0f;
          break;
        }
        case 32:
          if (flt) {
            std::uint32_t u = le32(p);
            std::memcpy(&v, &u, 4);
            // A NaN or infinite sample would spread through the mix and the resampler, so it
            // becomes silence.
            if (!std::isfinite(v)) v = 0;
          } else {
            v = static_cast<float>(static_cast<std::int32_t>(le32(p))) / 2147483648.0f;
          }
          break;
      }
      sum += v;
      p += *bits / 8;
    }
    // Averaging rather than summing keeps the mix of full-scale channels within -1..1.
    mono[f] = sum / static_cast<float>(ch);
  }
  return Pcm16k{resample_to_16k(mono, static_cast<int>(rate))};
}

// ---- Containers through libavformat -------------------------------------------------------------

void quiet_ffmpeg() {
  // The log level applies to the whole process; call_once sets it once even when several threads
  // decode at the same time.
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

struct MemoryInput {
  std::string_view bytes;
  std::size_t pos = 0;
};

// libavformat pulls input through this; it copies from the held bytes and reports AVERROR_EOF once
// every byte has been given.
int read_memory(void *opaque, std::uint8_t *buf, int size) {
  auto *in = static_cast<MemoryInput *>(opaque);
  std::size_t left = in->bytes.size() - in->pos;
  if (left == 0) return AVERROR_EOF;
  std::size_t take = std::min(left, static_cast<std::size_t>(size));
  std::memcpy(buf, in->bytes.data() + in->pos, take);
  in->pos += take;
  return static_cast<int>(take);
}

// AVSEEK_SIZE asks only for the total size. The AVSEEK_FORCE flag is stripped before whence is
// read. A target outside 0..size returns -1 and leaves the position unchanged.
std::int64_t seek_memory(void *opaque, std::int64_t offset, int whence) {
  auto *in = static_cast<MemoryInput *>(opaque);
  const auto size = static_cast<std::int64_t>(in->bytes.size());
  if (whence == AVSEEK_SIZE) return size;
  whence &= ~AVSEEK_FORCE;
  std::int64_t target = whence == SEEK_SET ? offset
                        : whence == SEEK_CUR ? static_cast<std::int64_t>(in->pos) + offset
                        : whence == SEEK_END ? size + offset
                                             : -1;
  if (target < 0 || target > size) return -1;
  in->pos = static_cast<std::size_t>(target);
  return target;
}

struct AvioDeleter {
  // libavformat may replace the context's buffer, so the buffer is freed through the context's own
  // pointer before the context itself is freed.
  void operator()(AVIOContext *c) const {
    if (!c) return;
    av_freep(&c->buffer);
    avio_context_free(&c);
  }
};
struct FormatDeleter {
  void operator()(AVFormatContext *c) const { avformat_close_input(&c); }
};
struct CodecDeleter {
  void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct SwrDeleter {
  void operator()(SwrContext *c) const { swr_free(&c); }
};
struct FrameDeleter {
  void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct PacketDeleter {
  void operator()(AVPacket *p) const { av_packet_free(&p); }
};

// The demuxer for the container the bytes start with; only the kinds browsers record.
const char *container_of(std::string_view b) {
  // Each check tests a container's leading signature: the EBML header, the Ogg page marker, or an
  // "ftyp" box at offset 4.
  if (b.starts_with("\x1A\x45\xDF\xA3")) return "matroska";  // WebM is a Matroska profile
  if (b.starts_with("OggS")) return "ogg";
  if (b.size() >= 12 && b.substr(4, 4) == "ftyp") return "mov";  // MP4 / M4A (Safari)
  return nullptr;
}

// Decoders are opened only for these six codec ids; any other track is refused with 415.
bool codec_allowed(AVCodecID id) {
  switch (id) {
    case AV_CODEC_ID_OPUS:
    case AV_CODEC_ID_VORBIS:
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_FLAC:
    case AV_CODEC_ID_PCM_S16LE:
    case AV_CODEC_ID_PCM_F32LE:
      return true;
    default:
      return false;
  }
}

std::variant<Pcm16k, AudioFailure> decode_container(std::string_view bytes, const char *demuxer) {
  quiet_ffmpeg();
  const AudioFailure damaged{400, "The recording could not be read."};
  MemoryInput input{bytes};
  constexpr int kBuffer = 32 * 1024;
  // Until avio_alloc_context succeeds, this buffer is freed by hand; after that it is freed
  // through AvioDeleter.
  auto *buffer = static_cast<unsigned char *>(av_malloc(kBuffer));
  if (!buffer) return damaged;
  std::unique_ptr<AVIOContext, AvioDeleter> avio(
      avio_alloc_context(buffer, kBuffer, 0, &input, read_memory, nullptr, seek_memory));
  if (!avio) {
    av_free(buffer);
    return damaged;
  }
  AVFormatContext *raw = avformat_alloc_context();
  if (!raw) return damaged;
  raw->pb = avio.get();
  raw->flags |= AVFMT_FLAG_CUSTOM_IO;
  // The whitelist limits which demuxers libavformat may pick, whatever the bytes claim. It is
  // duplicated with av_strdup because closing the format context frees it.
  raw->format_whitelist = av_strdup("matroska,webm,ogg,mov,mp4,m4a,3gp,3g2,mj2");
  const AVInputFormat *format = av_find_input_format(demuxer);
  if (avformat_open_input(&raw, nullptr, format, nullptr) < 0) return damaged;  // frees raw on failure
  std::unique_ptr<AVFormatContext, FormatDeleter> fmt(raw);
  if (avformat_find_stream_info(fmt.get(), nullptr) < 0) return damaged;
  const AVCodec *codec = nullptr;
  int stream = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  if (stream < 0 || !codec) return AudioFailure{415, "The recording holds no sound track that can be read."};
  if (!codec_allowed(codec->id)) return AudioFailure{415, "This sound encoding cannot be read."};
  std::unique_ptr<AVCodecContext, CodecDeleter> cc(avcodec_alloc_context3(codec));
  if (!cc || avcodec_parameters_to_context(cc.get(), fmt->streams[stream]->codecpar) < 0) return damaged;
  // Decoding stays on the calling thread, with no codec worker threads.
  cc->thread_count = 1;
  if (avcodec_open2(cc.get(), codec, nullptr) < 0) return damaged;

  // The resampler is made inside drain, because its input layout, sample format and rate are read
  // from the first decoded frame.
  std::unique_ptr<SwrContext, SwrDeleter> swr;
  AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
  std::vector<std::int16_t> out;
  std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
  std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
  if (!frame || !packet) return damaged;

  // Grows out by the bound swr_get_out_samples gives, converts into that space, then shrinks it to
  // the count produced. A null input with a count of 0 flushes the samples the resampler still
  // holds.
  auto convert = [&](const std::uint8_t **in, int in_count) -> bool {
    int room = swr_get_out_samples(swr.get(), in_count);
    if (room <= 0) return true;
    std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(room));
    std::uint8_t *dst = reinterpret_cast<std::uint8_t *>(out.data() + at);
    int got = swr_convert(swr.get(), &dst, room, in, in_count);
    if (got < 0) return false;
    out.resize(at + static_cast<std::size_t>(got));
    return true;
  };
  // Takes every frame the decoder has ready. EAGAIN means it needs more packets and EOF means it
  // is fully drained; both end the loop without failure.
  auto drain = [&]() -> std::optional<AudioFailure> {
    while (true) {
      int r = avcodec_receive_frame(cc.get(), frame.get());
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return std::nullopt;
      if (r < 0) return damaged;
      if (!swr) {
        SwrContext *s = nullptr;
        if (swr_alloc_set_opts2(&s, &mono, AV_SAMPLE_FMT_S16, kRate, &frame->ch_layout,
                                static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr) < 0 ||
            swr_init(s) < 0) {
          swr_free(&s);
          return damaged;
        }
        swr.reset(s);
      }
      if (!convert(const_cast<const std::uint8_t **>(frame->extended_data), frame->nb_samples)) return damaged;
      av_frame_unref(frame.get());
      // Checking after each frame stops a long recording as soon as it passes the cap, without
      // decoding the rest.
      if (out.size() > kMaxSamples16k) return too_long();
    }
  };

  while (av_read_frame(fmt.get(), packet.get()) >= 0) {
    // Packets of other streams are released without being sent to the decoder.
    bool ours = packet->stream_index == stream;
    int sent = ours ? avcodec_send_packet(cc.get(), packet.get()) : 0;
    av_packet_unref(packet.get());
    // A damaged packet in the middle of a browser recording loses a few milliseconds, not the clip.
    if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) return damaged;
    if (ours)
      if (auto failure = drain()) return *failure;
  }
  // An empty packet switches the decoder to draining, so the following drain returns the frames it
  // still buffers.
  avcodec_send_packet(cc.get(), nullptr);
  if (auto failure = drain()) return *failure;
  if (swr && !convert(nullptr, 0)) return damaged;
  // No resampler means no frame was ever decoded.
  if (!swr) return AudioFailure{400, "The recording holds no sound."};
  return Pcm16k{std::move(out)};
}

}  // namespace

std::vector<std::int16_t> resample_to_16k(std::span<const float> samples, int rate) {
  std::vector<std::int16_t> out;
  // At the target rate only the float-to-int16 conversion is needed.
  if (rate == kRate) {
    out.reserve(samples.size());
    for (float v : samples) out.push_back(to_s16(v));
    return out;
  }
  if (samples.empty()) return out;
  AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
  SwrContext *raw = nullptr;
  if (swr_alloc_set_opts2(&raw, &mono, AV_SAMPLE_FMT_S16, kRate, &mono, AV_SAMPLE_FMT_FLT, rate, 0, nullptr) < 0 ||
      swr_init(raw) < 0) {
    swr_free(&raw);
    throw std::runtime_error("the resampler could not start");
  }
  std::unique_ptr<SwrContext, SwrDeleter> swr(raw);
  // The 64 spare samples leave room after the first conversion for the tail flushed below.
  int room = swr_get_out_samples(swr.get(), static_cast<int>(samples.size())) + 64;
  out.resize(static_cast<std::size_t>(room));
  auto *dst = reinterpret_cast<std::uint8_t *>(out.data());
  const auto *src = reinterpret_cast<const std::uint8_t *>(samples.data());
  int got = swr_convert(swr.get(), &dst, room, &src, static_cast<int>(samples.size()));
  if (got < 0) throw std::runtime_error("the resampler failed");
  std::size_t total = static_cast<std::size_t>(got);
  // Flush what the filter still holds.
  dst = reinterpret_cast<std::uint8_t *>(out.data() + total);
  // A null input flushes the filter's delayed samples into the space that remains.
  int tail = swr_convert(swr.get(), &dst, room - got, nullptr, 0);
  if (tail > 0) total += static_cast<std::size_t>(tail);
  out.resize(total);
  return out;
}

std::variant<Pcm16k, AudioFailure> decode_audio(std::string_view bytes) {
  if (bytes.empty()) return AudioFailure{400, "The recording is empty."};
  // A RIFF/WAVE header is checked before the container signatures.
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WAVE") return decode_wav(bytes);
  if (const char *demuxer = container_of(bytes)) return decode_container(bytes, demuxer);
  return AudioFailure{415, "This kind of recording cannot be read. Send WAV, WebM, Ogg or MP4 audio."};
}

// Writes a 44-byte header for mono 16-bit PCM, then the samples. The RIFF size is the data bytes
// plus 36, which is the header less its first 8 bytes. The byte rate is rate × 2, and the block
// align is 2. For example, 16000 samples at 16000 Hz give 32000 data bytes, a RIFF size of 32036
// and a byte rate of 32000.
std::string encode_wav(std::span<const std::int16_t> samples, int rate) {
  std::string out;
  const std::uint32_t data = static_cast<std::uint32_t>(samples.size() * 2);
  auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
  };
  auto put16 = [&](std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
  };
  out.reserve(44 + data);
  out += "RIFF";
  put32(36 + data);
  out += "WAVEfmt ";
  put32(16);
  put16(1);
  put16(1);
  put32(static_cast<std::uint32_t>(rate));
  put32(static_cast<std::uint32_t>(rate) * 2);
  put16(2);
  put16(16);
  out += "data";
  put32(data);
  for (std::int16_t s : samples) put16(static_cast<std::uint16_t>(s));
  return out;
}

}  // namespace tv::hearing

#pragma once
// Acoustic echo cancellation of the microphone against the call. With speakers, the call's sound reaches
// the microphone a few tens to a few hundred milliseconds after the loopback capture delivered it; the
// canceller learns that path (speexdsp's adaptive filter) and subtracts the call from the microphone,
// then suppresses what is left of it.
//
// The two captures feed it from their own threads: the call capture pushes its converted samples into a
// far-end FIFO (single producer), the microphone capture has its new samples replaced by cancelled ones
// (single consumer). Neither side ever waits for the other: a second feeder on a side (a capture that is
// being replaced while its successor starts) is turned away instead of waited for.
//
// The microphone passes through unchanged when no call capture runs, when the call has been silent for
// longer than the filter spans, and when the two captures' rates differ. While it cancels, it holds
// back less than one frame (10 ms) of the microphone, or up to 30 ms more while the call's callback is
// late; the residual suppressor's overlapping windows delay the cancelled sound by one more frame.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

struct SpeexEchoState_;
struct SpeexPreprocessState_;

namespace torvel {

class EchoCanceller {
 public:
  struct Settings {
    std::chrono::milliseconds frame{10};
    // How far behind the call's sound its echo may arrive, room reverberation included.
    std::chrono::milliseconds filter{400};
    // The far-end FIFO's backlog is kept at one frame plus this, and realigned when it drifts by more.
    std::chrono::milliseconds tolerance{10};
    // How long a microphone frame may wait for its call samples when their callback is late.
    std::chrono::milliseconds longest_wait{30};
    // A cancelled frame brought down by more than this is only what is left of the echo: it goes out
    // silent.
    double residual_gate_db = 6.0;
    // A far-end frame whose peak stays at or below this is silence.
    std::int16_t silence_peak = 32;
  };

  struct Stats {
    std::uint64_t cancelled_frames = 0;  // microphone frames that went through the filter
    std::uint64_t passed_frames = 0;     // microphone frames left as they were while a call capture ran
    std::uint64_t far_shortfalls = 0;    // frames for which the call's samples had not arrived yet
    std::uint64_t realignments = 0;      // FIFO trims and rewinds, including the first alignment
  };

  EchoCanceller() : EchoCanceller(Settings{}) {}
  explicit EchoCanceller(Settings settings);
  ~EchoCanceller();
  EchoCanceller(const EchoCanceller&) = delete;
  EchoCanceller& operator=(const EchoCanceller&) = delete;

  // Call-capture side. `far_begin` makes a new call capture the far end (whatever ran before is
  // forgotten) and gives its run number; pushes and the end of an earlier run are ignored from then on.
  std::uint64_t far_begin(std::uint32_t rate);
  void far_end(std::uint64_t run);
  void push_far(std::uint64_t run, const std::int16_t* samples, std::size_t count);

  // Microphone side, the same way: the newest microphone capture is the one cancelled.
  std::uint64_t near_begin();
  void near_end(std::uint64_t run);
  // `samples` from `from` on are new microphone samples at `rate`. They are replaced by the cancelled
  // whole frames; a partial frame is kept for the next call. When nothing is to be cancelled, a kept
  // partial frame goes back in front of the new samples and the rest is left untouched.
  void cancel(std::uint64_t run, std::vector<std::int16_t>& samples, std::size_t from, std::uint32_t rate);

  Stats stats() const;

 private:
  bool far_heard(std::uint32_t rate) const;
  void process_frames(std::vector<std::int16_t>& samples);
  void restart_filter(std::uint32_t rate);
  void read_far_frame(std::int16_t* out);
  void release_filter();
  void gate_residual();

  const Settings settings_;

  // Far-end FIFO: monotonic positions; the consumer's position may run ahead of the producer's when the
  // call's samples are late (those positions read as silence and are skipped when they arrive).
  std::vector<std::int16_t> ring_;
  std::uint64_t mask_;
  std::atomic<std::uint64_t> written_{0};
  std::atomic<std::uint64_t> read_{0};
  std::atomic<std::uint64_t> far_run_{0};
  std::atomic<bool> far_active_{false};
  std::atomic<std::uint32_t> far_rate_{0};
  std::mutex far_side_;  // only ever try-locked

  // Microphone side: touched only by the current microphone feeder, under `near_side_`.
  std::atomic<std::uint64_t> near_run_{0};
  std::mutex near_side_;  // only ever try-locked
  std::uint64_t filter_far_run_ = 0;
  std::uint64_t filter_near_run_ = 0;
  std::uint32_t filter_rate_ = 0;
  std::size_t frame_ = 0;
  SpeexEchoState_* echo_ = nullptr;
  SpeexPreprocessState_* residual_ = nullptr;
  std::vector<std::int16_t> pending_;
  std::vector<std::int16_t> far_frame_, out_frame_, processed_;
  std::uint64_t frames_since_far_sound_ = 0;
  double mic_energy_ = 0;  // of the microphone frame before, which the suppressor's output belongs to
  int gate_open_frames_ = 0;
  std::uint64_t filter_frames_ = 0;
  std::int64_t window_low_ = 0;
  std::uint64_t window_written_ = 0;
  std::size_t window_count_ = 0;
  int windows_out_ = 0;
  bool calibrated_ = false;
  bool aligned_ = false;

  std::atomic<std::uint64_t> cancelled_{0}, passed_{0}, shortfalls_{0}, realignments_{0};
};

}  // namespace torvel

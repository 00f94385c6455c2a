#include "echo_canceller.h"

#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace torvel {

namespace {

// The far-end FIFO holds two seconds at the highest capture rate: enough for a stalled microphone
// capture to be noticed and realigned, never enough to grow without bound.
constexpr std::size_t kRingSize = 32768;
constexpr std::uint32_t kLowestRate = 8000;
// The backlog is checked once a second: short jitter between the captures' callbacks does not move the
// alignment, which the filter would have to learn again.
constexpr std::uint64_t kWindowMs = 1000;
// Windows in a row whose backlog left its band before the alignment follows a drift.
constexpr int kWindowsBeforeDriftFix = 3;
// How long the residual gate stays open after a frame of the user's speech: 30 ms.
constexpr int kGateHangoverFrames = 3;

double energy_of(const std::int16_t* x, std::size_t n) {
  double e = 0;
  for (std::size_t i = 0; i < n; ++i) e += static_cast<double>(x[i]) * x[i];
  return e;
}

std::size_t samples_in(std::chrono::milliseconds span, std::uint32_t rate) {
  return static_cast<std::size_t>(span.count()) * rate / 1000;
}

}  // namespace

EchoCanceller::EchoCanceller(Settings settings)
    : settings_(settings), ring_(kRingSize, 0), mask_(kRingSize - 1) {}

EchoCanceller::~EchoCanceller() { release_filter(); }

void EchoCanceller::release_filter() {
  if (residual_ != nullptr) speex_preprocess_state_destroy(residual_);
  if (echo_ != nullptr) speex_echo_state_destroy(echo_);
  residual_ = nullptr;
  echo_ = nullptr;
  filter_rate_ = 0;
}

std::uint64_t EchoCanceller::far_begin(std::uint32_t rate) {
  std::lock_guard lock(far_side_);
  far_rate_.store(rate);
  const std::uint64_t run = far_run_.load() + 1;
  far_run_.store(run);
  far_active_.store(true);
  return run;
}

void EchoCanceller::far_end(std::uint64_t run) {
  std::lock_guard lock(far_side_);
  if (far_run_.load() == run) far_active_.store(false);
}

void EchoCanceller::push_far(std::uint64_t run, const std::int16_t* samples, std::size_t count) {
  std::unique_lock lock(far_side_, std::try_to_lock);
  if (!lock.owns_lock() || far_run_.load(std::memory_order_relaxed) != run) return;
  const std::uint64_t w = written_.load(std::memory_order_relaxed);
  const std::uint64_t r = read_.load(std::memory_order_acquire);
  const std::uint64_t used = w > r ? w - r : 0;
  // A microphone side that stopped reading leaves the FIFO full: the newest samples are dropped, and
  // the reader realigns when it comes back.
  const std::size_t n = std::min<std::uint64_t>(count, ring_.size() - std::min<std::uint64_t>(used, ring_.size()));
  for (std::size_t i = 0; i < n; ++i) ring_[(w + i) & mask_] = samples[i];
  written_.store(w + n, std::memory_order_release);
}

std::uint64_t EchoCanceller::near_begin() {
  std::lock_guard lock(near_side_);
  const std::uint64_t run = near_run_.load() + 1;
  near_run_.store(run);
  return run;
}

void EchoCanceller::near_end(std::uint64_t run) {
  std::lock_guard lock(near_side_);
  if (near_run_.load() != run) return;
  // The capture is gone: its filter and any partial frame go with it.
  release_filter();
  pending_.clear();
  filter_near_run_ = 0;
}

bool EchoCanceller::far_heard(std::uint32_t rate) const {
  return far_active_.load(std::memory_order_acquire) && rate >= kLowestRate &&
         far_rate_.load(std::memory_order_acquire) == rate;
}

void EchoCanceller::cancel(std::uint64_t run, std::vector<std::int16_t>& samples, std::size_t from,
                           std::uint32_t rate) {
  std::unique_lock lock(near_side_, std::try_to_lock);
  if (!lock.owns_lock() || near_run_.load(std::memory_order_relaxed) != run) return;
  from = std::min(from, samples.size());
  if (filter_near_run_ != run) {
    pending_.clear();  // a partial frame of an earlier capture does not belong to this one
    filter_near_run_ = run;
    release_filter();
  }
  if (!far_heard(rate)) {
    // Nothing to cancel against: a kept partial frame goes out in front of the new samples, unchanged.
    samples.insert(samples.begin() + static_cast<std::ptrdiff_t>(from), pending_.begin(), pending_.end());
    pending_.clear();
    release_filter();
    return;
  }
  const std::uint64_t far_run = far_run_.load(std::memory_order_acquire);
  if (echo_ == nullptr || filter_far_run_ != far_run || filter_rate_ != rate) {
    filter_far_run_ = far_run;
    restart_filter(rate);
  }
  pending_.insert(pending_.end(), samples.begin() + static_cast<std::ptrdiff_t>(from), samples.end());
  samples.resize(from);
  process_frames(samples);
}

void EchoCanceller::restart_filter(std::uint32_t rate) {
  release_filter();
  frame_ = std::max<std::size_t>(1, samples_in(settings_.frame, rate));
  const auto filter_length = static_cast<int>(samples_in(settings_.filter, rate));
  echo_ = speex_echo_state_init(static_cast<int>(frame_), filter_length);
  residual_ = speex_preprocess_state_init(static_cast<int>(frame_), static_cast<int>(rate));
  int value = static_cast<int>(rate);
  speex_echo_ctl(echo_, SPEEX_ECHO_SET_SAMPLING_RATE, &value);
  // The preprocessor only suppresses the residual echo with its noise stage on; its own noise
  // suppression stays mild, the recogniser copes with room noise better than with its artefacts.
  value = 1;
  speex_preprocess_ctl(residual_, SPEEX_PREPROCESS_SET_DENOISE, &value);
  value = -6;
  speex_preprocess_ctl(residual_, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &value);
  // Automatic gain, voice detection and dereverberation are off by default and stay off.
  speex_preprocess_ctl(residual_, SPEEX_PREPROCESS_SET_ECHO_STATE, echo_);
  filter_rate_ = rate;
  filter_frames_ = (samples_in(settings_.filter, rate) + samples_in(settings_.tolerance, rate)) / frame_ + 1;
  frames_since_far_sound_ = filter_frames_ + 1;  // silent until the call makes a sound
  mic_energy_ = 0;
  gate_open_frames_ = 0;
  far_frame_.assign(frame_, 0);
  out_frame_.assign(frame_, 0);
  aligned_ = false;
  window_count_ = 0;
}

void EchoCanceller::read_far_frame(std::int16_t* out) {
  const auto half = static_cast<std::int64_t>(ring_.size() / 2);
  const auto frame = static_cast<std::int64_t>(frame_);
  const std::uint64_t w = written_.load(std::memory_order_acquire);
  std::uint64_t r = read_.load(std::memory_order_relaxed);
  auto backlog = static_cast<std::int64_t>(w - r);

  // The two streams run on one sample clock, or on two that drift apart slowly: a far-end position,
  // once aligned with a microphone position, stays aligned. The captures' callbacks jitter around
  // that: a frame read before its call samples came reads them as silence (they are skipped when they
  // arrive) and only loses that frame's reference, while every move of the alignment is a new echo
  // path that the filter has to learn again. So the alignment moves only for what lasts: a backlog
  // that stays out of its band for several seconds (clock drift), or a stall of either capture.
  const auto tolerance = static_cast<std::int64_t>(samples_in(settings_.tolerance, filter_rate_));
  const auto target = frame + tolerance;
  const auto settle = [&](std::int64_t by) {
    by = std::clamp<std::int64_t>(by, std::max(backlog - half, -static_cast<std::int64_t>(r)), backlog + half);
    r += static_cast<std::uint64_t>(by);
    backlog -= by;
    window_count_ = 0;
    windows_out_ = 0;
    aligned_ = true;
    realignments_.fetch_add(1, std::memory_order_relaxed);
  };
  // The first frame, and a microphone that stalled: the freshest part of the FIFO is what its echo
  // belongs to.
  if (!aligned_ || backlog > half) {
    settle(backlog - target);
    calibrated_ = false;
  }

  if (window_count_ == 0) {
    window_low_ = backlog;
    window_written_ = w;
  }
  window_low_ = std::min(window_low_, backlog);
  if (++window_count_ >= kWindowMs / static_cast<std::uint64_t>(settings_.frame.count())) {
    window_count_ = 0;
    const bool stalled = window_low_ < -static_cast<std::int64_t>(samples_in(settings_.filter, filter_rate_));
    const bool out_of_band = window_low_ < 0 || window_low_ > target + tolerance;
    windows_out_ = out_of_band ? windows_out_ + 1 : 0;
    if (stalled) {
      // The call stalled for longer than the filter spans; once it delivers again, align on that.
      if (w != window_written_) settle(backlog - target);
    } else if (!calibrated_) {
      // The first second shows how far the callbacks jitter: its worst moment gets one frame.
      if (window_low_ < frame) settle(window_low_ - frame);
      calibrated_ = true;
    } else if (windows_out_ >= kWindowsBeforeDriftFix) {
      settle(window_low_ < 0 ? window_low_ - frame : window_low_ - target);
    }
  }

  const std::size_t valid = static_cast<std::size_t>(std::clamp<std::int64_t>(backlog, 0, frame));
  for (std::size_t i = 0; i < valid; ++i) out[i] = ring_[(r + i) & mask_];
  std::fill(out + valid, out + frame_, std::int16_t{0});
  if (valid < frame_) shortfalls_.fetch_add(1, std::memory_order_relaxed);
  read_.store(r + frame_, std::memory_order_release);
}

void EchoCanceller::process_frames(std::vector<std::int16_t>& samples) {
  std::size_t at = 0;
  const std::size_t hold = std::max(frame_, samples_in(settings_.longest_wait, filter_rate_));
  for (; at + frame_ <= pending_.size(); at += frame_) {
    // A frame whose call samples have not come yet waits for them, a little: their callback is late.
    const std::uint64_t w = written_.load(std::memory_order_acquire);
    const auto backlog = static_cast<std::int64_t>(w - read_.load(std::memory_order_relaxed));
    if (aligned_ && backlog < static_cast<std::int64_t>(frame_) && pending_.size() - at < hold + frame_) break;
    const std::int16_t* mic = pending_.data() + at;
    read_far_frame(far_frame_.data());
    const bool sounding = std::any_of(far_frame_.begin(), far_frame_.end(),
                                      [peak = settings_.silence_peak](std::int16_t s) { return std::abs(s) > peak; });
    frames_since_far_sound_ = sounding ? 0 : frames_since_far_sound_ + 1;
    if (frames_since_far_sound_ > filter_frames_) {
      // The call has been quiet for longer than any echo lasts; the filter's history is silence too.
      samples.insert(samples.end(), mic, mic + frame_);
      passed_.fetch_add(1, std::memory_order_relaxed);
      continue;
    }
    speex_echo_cancellation(echo_, mic, far_frame_.data(), out_frame_.data());
    speex_preprocess_run(residual_, out_frame_.data());
    gate_residual();
    mic_energy_ = energy_of(mic, frame_);
    samples.insert(samples.end(), out_frame_.begin(), out_frame_.end());
    cancelled_.fetch_add(1, std::memory_order_relaxed);
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
}

// What the filter and the suppressor leave of an echo is quiet, but not silent: a speech detector that
// has learnt a silent room would still hear it. A frame that the two took down by more than the gate
// (against the microphone frame it came from: the suppressor delays by one frame) holds no speech of
// the user's, only what is left of the call, and goes out silent. A frame they left loud is the user
// talking; the gate then stays open a little so that the user's quieter sounds between are kept.
void EchoCanceller::gate_residual() {
  const double out = energy_of(out_frame_.data(), frame_);
  const double ratio = std::pow(10.0, -settings_.residual_gate_db / 10.0);
  if (out >= mic_energy_ * ratio) {
    gate_open_frames_ = kGateHangoverFrames;
  } else if (gate_open_frames_ > 0) {
    --gate_open_frames_;
  } else {
    std::fill(out_frame_.begin(), out_frame_.end(), std::int16_t{0});
  }
}

EchoCanceller::Stats EchoCanceller::stats() const {
  return {cancelled_.load(), passed_.load(), shortfalls_.load(), realignments_.load()};
}

}  // namespace torvel

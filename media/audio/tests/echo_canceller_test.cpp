#include "echo_canceller.h"

#include <algorithm>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "echo_signals.h"

namespace torvel {
namespace {

using namespace echo_signals;

constexpr std::uint32_t kRate = 16000;
constexpr std::size_t kBuffer = 320;  // one 20 ms device buffer after conversion
// The most the canceller holds back: a partial frame, and up to 30 ms waiting for late call samples.
constexpr std::size_t kHeld = kRate / 100 + kRate * 30 / 1000;

// Recorded speech: a long question on the far end, a short reply on the near end.
struct Speech {
  Samples far = joined({read_pcm16(kSpeechDir + "librivox/sense_and_sensibility_01_austen_64kb-0870.wav"),
                        read_pcm16(kSpeechDir + "librivox/sense_and_sensibility_01_austen_64kb-0890.wav")});
  Samples near = read_pcm16(kSpeechDir + "goforward.raw");
};

const Speech& speech() {
  static const Speech s;
  return s;
}

// One call: the far end speaks, its echo reaches the microphone `delay_ms` later through a room at half
// volume, and the near end replies `pause_s` after the far end ends.
struct Call {
  Samples far, mic;
  std::size_t far_end = 0, near_at = 0;

  // A negative pause: the near end speaks into the far end's last `-pause_s` seconds.
  Call(int delay_ms, double pause_s, unsigned seed = 1) {
    far = speech().far;
    far_end = far.size();
    const auto delay = static_cast<std::size_t>(delay_ms) * kRate / 1000;
    const auto echo = echo_of(far, room_response(kRate, 120, seed), delay, 0.5f);
    near_at = static_cast<std::size_t>(static_cast<double>(far_end) + pause_s * kRate);
    const std::size_t length = near_at + speech().near.size() + kRate / 2;
    far.resize(length, 0);
    mic = microphone(echo, speech().near, near_at, length);
  }
};

// Both captures deliver 20 ms buffers, the call's first, as a sound server's callbacks would in the
// best case.
Samples lockstep(EchoCanceller& ec, const Samples& far, const Samples& mic) {
  const auto far_run = ec.far_begin(kRate);
  const auto near_run = ec.near_begin();
  Samples out;
  for (std::size_t at = 0; at < mic.size(); at += kBuffer) {
    const std::size_t n = std::min(kBuffer, mic.size() - at);
    ec.push_far(far_run, far.data() + at, n);
    const std::size_t from = out.size();
    out.insert(out.end(), mic.begin() + at, mic.begin() + at + n);
    ec.cancel(near_run, out, from, kRate);
  }
  return out;
}

// The two captures' callbacks at their own pace: each buffer arrives up to `jitter_ms` early or late,
// so either side may run ahead of the other by a buffer or two.
Samples jittered(EchoCanceller& ec, const Samples& far, const Samples& mic, double jitter_ms, unsigned seed) {
  struct Event {
    double at;
    bool far;
    std::size_t offset;
  };
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> wobble(-jitter_ms, jitter_ms);
  std::vector<Event> events;
  for (std::size_t k = 0; k * kBuffer < mic.size(); ++k) {
    events.push_back({20.0 * k + wobble(random), true, k * kBuffer});
    events.push_back({20.0 * k + 7 + wobble(random), false, k * kBuffer});
  }
  // Each stream keeps its own order; only the interleaving of the two varies.
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.at < b.at; });
  std::size_t next_far = 0, next_mic = 0;
  const auto far_run = ec.far_begin(kRate);
  const auto near_run = ec.near_begin();
  Samples out;
  for (const auto& e : events) {
    std::size_t& next = e.far ? next_far : next_mic;
    const std::size_t n = std::min(kBuffer, mic.size() - next);
    if (e.far) {
      ec.push_far(far_run, far.data() + next, n);
    } else {
      const std::size_t from = out.size();
      out.insert(out.end(), mic.begin() + next, mic.begin() + next + n);
      ec.cancel(near_run, out, from, kRate);
    }
    next += n;
  }
  return out;
}

// ERLE over the far end's speech after the first three seconds (the filter's convergence).
double settled_erle(const Call& call, const Samples& out) { return erle_db(call.mic, out, 3 * kRate, call.far_end); }

TEST(EchoCanceller, CancelsARoomEchoAtHalfVolumeAndKeepsTheReply) {
  // Measured: 34-42 dB after convergence; the reply unchanged after a pause, and correlated 0.85-0.86
  // with its clean recording when it talks over the far end's last two seconds (double talk).
  for (int delay_ms : {50, 150, 250}) {
    for (double pause_s : {0.4, 2.5, -2.0}) {
      Call call(delay_ms, pause_s);
      EchoCanceller ec;
      const Samples out = lockstep(ec, call.far, call.mic);
      ASSERT_GE(out.size() + kHeld, call.mic.size());
      const double erle = settled_erle(call, out);
      if (pause_s > 0) {
        EXPECT_GE(erle, 30.0) << delay_ms << " ms, pause " << pause_s;
      }
      const double kept = lagged_correlation(speech().near, out, call.near_at, kRate / 100);
      EXPECT_GE(kept, pause_s > 0 ? 0.99 : 0.8) << delay_ms << " ms, pause " << pause_s;
    }
  }
}

TEST(EchoCanceller, KeepsCancellingWhenTheCapturesCallbacksInterleaveUnevenly) {
  for (unsigned seed : {1u, 2u, 3u}) {
    Call call(120, 0.4, seed);
    EchoCanceller ec;
    const Samples out = jittered(ec, call.far, call.mic, 10, seed);
    // Measured 34-45 dB; a frame read before its call samples came loses part of its reference.
    EXPECT_GE(settled_erle(call, out), 25.0) << "seed " << seed << ", realigned " << ec.stats().realignments
                                             << ", short " << ec.stats().far_shortfalls;
    EXPECT_GE(correlation(speech().near, out, call.near_at), 0.95) << "seed " << seed;
  }
}

TEST(EchoCanceller, LeavesTheMicrophoneUntouchedWhenThereIsNothingToCancel) {
  const Samples mic = speech().near;
  const Samples loud = speech().far;
  struct Case {
    const char* what;
    bool far_capture;
    std::uint32_t far_rate;
    bool far_sounds;
  } cases[] = {
      {"no call capture", false, kRate, false},
      {"a silent call", true, kRate, false},
      {"a call at another rate", true, 8000, true},
  };
  for (const auto& c : cases) {
    EchoCanceller ec;
    const auto far_run = c.far_capture ? ec.far_begin(c.far_rate) : 0;
    const auto near_run = ec.near_begin();
    const Samples quiet(kBuffer, 5);  // below the silence peak, as an idle call's noise
    Samples out;
    for (std::size_t at = 0; at + kBuffer <= mic.size(); at += kBuffer) {
      if (c.far_capture) ec.push_far(far_run, c.far_sounds ? loud.data() + at : quiet.data(), kBuffer);
      const std::size_t from = out.size();
      out.insert(out.end(), mic.begin() + at, mic.begin() + at + kBuffer);
      ec.cancel(near_run, out, from, kRate);
    }
    const std::size_t whole = mic.size() / kBuffer * kBuffer;
    // Untouched sample for sample; a frame held for the filter may still be waiting at the end.
    ASSERT_GE(out.size() + kHeld, whole) << c.what;
    EXPECT_TRUE(std::equal(out.begin(), out.end(), mic.begin())) << c.what;
    EXPECT_EQ(ec.stats().cancelled_frames, 0u) << c.what;
  }
}

TEST(EchoCanceller, AHeldPartialFrameGoesOutWhenTheCallCaptureEnds) {
  EchoCanceller ec;
  const auto far_run = ec.far_begin(kRate);
  const auto near_run = ec.near_begin();
  const Samples& far = speech().far;
  Samples out;
  std::size_t fed = 0;
  for (std::size_t n : {250, 333, 77}) {  // 660 samples: four frames and 20 held
    ec.push_far(far_run, far.data() + fed, n);
    const std::size_t from = out.size();
    out.insert(out.end(), n, 1000);
    ec.cancel(near_run, out, from, kRate);
    fed += n;
  }
  EXPECT_EQ(out.size(), 640u);
  ec.far_end(far_run);
  const std::size_t from = out.size();
  out.insert(out.end(), 100, 7);
  ec.cancel(near_run, out, from, kRate);
  ASSERT_EQ(out.size(), 760u);
  EXPECT_TRUE(std::all_of(out.begin() + 640, out.begin() + 660, [](std::int16_t s) { return s == 1000; }));
  EXPECT_TRUE(std::all_of(out.begin() + 660, out.end(), [](std::int16_t s) { return s == 7; }));
}

TEST(EchoCanceller, SurvivesEitherSideStallingAndCancelsAgainAfterwards) {
  Call call(100, 0.4);
  EchoCanceller ec;
  const auto far_run = ec.far_begin(kRate);
  const auto near_run = ec.near_begin();
  Samples out;
  const auto mic_buffer = [&](std::size_t at) {
    const std::size_t from = out.size();
    out.insert(out.end(), call.mic.begin() + at, call.mic.begin() + at + kBuffer);
    ec.cancel(near_run, out, from, kRate);
  };
  // The microphone stalls for 10 s while the call keeps coming: the FIFO overflows.
  for (std::size_t k = 0; k < 500; ++k) ec.push_far(far_run, call.far.data() + (k % 100) * kBuffer, kBuffer);
  // The call stalls for 2 s while the microphone keeps coming: every frame's far end is short.
  for (std::size_t at = 0; at < 2 * kRate; at += kBuffer) mic_buffer(at);
  EXPECT_GE(ec.stats().far_shortfalls, 190u);
  // Both run again: the canceller realigns and cancels.
  for (std::size_t at = 2 * kRate; at + kBuffer <= call.far_end; at += kBuffer) {
    ec.push_far(far_run, call.far.data() + at, kBuffer);
    mic_buffer(at);
  }
  EXPECT_GE(out.size() + kHeld, call.far_end / kBuffer * kBuffer);
  EXPECT_GE(ec.stats().realignments, 2u);
  EXPECT_GE(erle_db(call.mic, out, 6 * kRate, out.size()), 15.0);
}

TEST(EchoCanceller, OnlyTheNewestCaptureOfEachSideIsServed) {
  EchoCanceller ec;
  const auto old_far = ec.far_begin(kRate);
  const auto far_run = ec.far_begin(kRate);
  const auto old_near = ec.near_begin();
  const auto near_run = ec.near_begin();
  ec.far_end(old_far);  // the replaced call capture ending late does not end its successor
  const Samples& far = speech().far;
  for (std::size_t at = 0; at < 10 * kBuffer; at += kBuffer) {
    ec.push_far(old_far, far.data(), kBuffer);  // ignored
    ec.push_far(far_run, far.data() + at, kBuffer);
    Samples replaced(kBuffer, 500);
    ec.cancel(old_near, replaced, 0, kRate);
    EXPECT_EQ(replaced, Samples(kBuffer, 500));
    Samples current(kBuffer, 500);
    ec.cancel(near_run, current, 0, kRate);
  }
  const auto served = ec.stats().cancelled_frames;
  EXPECT_GT(served, 0u);
  ec.near_end(old_near);  // the replaced microphone capture ending late does not end its successor
  for (std::size_t at = 10 * kBuffer; at < 20 * kBuffer; at += kBuffer) {
    ec.push_far(far_run, far.data() + at, kBuffer);
    Samples current(kBuffer, 500);
    ec.cancel(near_run, current, 0, kRate);
  }
  EXPECT_GT(ec.stats().cancelled_frames, served);
}

TEST(EchoCanceller, TheTwoCapturesFeedItFromTheirOwnThreads) {
  Call call(150, 0.4);
  EchoCanceller ec;
  const auto far_run = ec.far_begin(kRate);
  const auto near_run = ec.near_begin();
  // The call's thread runs ahead by a few buffers at most, as a real-time capture would.
  std::atomic<std::size_t> far_fed{0};
  std::thread call_thread([&] {
    for (std::size_t at = 0; at + kBuffer <= call.mic.size(); at += kBuffer) {
      ec.push_far(far_run, call.far.data() + at, kBuffer);
      far_fed.store(at + kBuffer);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  Samples out;
  for (std::size_t at = 0; at + kBuffer <= call.mic.size(); at += kBuffer) {
    while (far_fed.load() < at) std::this_thread::yield();
    const std::size_t from = out.size();
    out.insert(out.end(), call.mic.begin() + at, call.mic.begin() + at + kBuffer);
    ec.cancel(near_run, out, from, kRate);
  }
  call_thread.join();
  EXPECT_GE(out.size() + kHeld, call.mic.size() / kBuffer * kBuffer);
  EXPECT_GT(ec.stats().cancelled_frames, 0u);
}

}  // namespace
}  // namespace torvel

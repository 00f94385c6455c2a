// Hearing and seeing engines on real sound and pictures: decoding, resampling, recognition, the
// pause split, the speaker split, OCR, scanned documents and the heavy-work queue.
#include <gtest/gtest.h>

#include <cmath>
#include <latch>
#include <numbers>
#include <random>
#include <thread>

#include "doc_text.h"
#include "hearing/audio.h"
#include "hearing/denoise.h"
#include "hearing/heavy_queue.h"
#include "hearing/recogniser.h"
#include "hearing/speaker.h"
#include "hearing_media.h"
#include "seeing/ocr.h"
#include "seeing/pictures.h"

using namespace tv;
using namespace tv::hearing;
using namespace tvtest;

namespace {
// Tests the decoding, recognition, noise, speaker and OCR engines directly on real recordings,
// synthetic speech and rendered pictures, without the HTTP layer. decoded turns any accepted
// encoding into 16 kHz samples, and most speech tests feed those samples to split_at_pauses,
// voice_stats, speaker_runs, measure_background, reduce_noise or Recogniser. Generated signals
// (tones, coloured noise, harmonic frames) use fixed seeds and known timings, so each expected
// boundary, pitch or level can be traced from its inputs. Refusals are table-driven by HTTP-style
// status. The heavy-work queue is driven with latches so that one job holds the worker while the
// queue's bound is tested.
const std::string kLibrivox = "librivox/sense_and_sensibility_01_austen_64kb-0";

// A decode failure is reported as a non-fatal test failure, and an empty Pcm16k is returned so the
// caller can go on.
Pcm16k decoded(const std::string &bytes) {
  auto d = decode_audio(bytes);
  if (auto *f = std::get_if<AudioFailure>(&d)) ADD_FAILURE() << f->status << " " << f->detail;
  return std::get_if<Pcm16k>(&d) ? std::get<Pcm16k>(d) : Pcm16k{};
}

// A sine at hz, scaled by amplitude as a fraction of full scale, lasting seconds × kRate samples.
// Amplitude 0 gives silence of that length, which is how the pause tests build gaps; at 16 kHz,
// 0.3 s is 4800 samples.
std::vector<std::int16_t> tone(double seconds, double amplitude, double hz = 220) {
  std::vector<std::int16_t> s(static_cast<std::size_t>(seconds * kRate));
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::int16_t>(amplitude * 32767 * std::sin(2 * std::numbers::pi * hz * i / kRate));
  return s;
}
void append(std::vector<std::int16_t> &to, const std::vector<std::int16_t> &more) { to.insert(to.end(), more.begin(), more.end()); }

const std::string kProblem =
    "Two Sum\n\nGiven an array of integers nums and an integer target, return the indices of the two numbers "
    "that add up to target.\n\nExample: nums = [2,7,11,15], target = 9\nOutput: [0,1]";
}  // namespace

// Every encoding the client or a browser may send comes out as the same 2.8 s at 16 kHz, and the
// recogniser hears the same words in it (so the resampling keeps the speech intact).
TEST(HearingDecode, EveryRecordingKindGivesTheSameSpeech) {
  // One reference clip, converted to each format below.
  auto clip = testdata_wav("goforward.raw");
  struct Case {
    std::string name, bytes;
    bool exact;  // 8 kHz telephone sound loses too much for the exact words
  } cases[] = {
      {"16 kHz mono", read_file(clip), true},
      {"44.1 kHz stereo", sox(clip, {"-r", "44100", "-c", "2", "-b", "16"}), true},
      {"48 kHz float", sox(clip, {"-r", "48000", "-e", "floating-point", "-b", "32"}), true},
      {"22.05 kHz 24-bit", sox(clip, {"-r", "22050", "-b", "24"}), true},
      {"8 kHz 8-bit", sox(clip, {"-r", "8000", "-b", "8", "-e", "unsigned"}), false},
      {"WebM Opus (browser)", ffmpeg_encode(clip, "webm", "libopus"), true},
      {"Ogg Opus", ffmpeg_encode(clip, "ogg", "libopus"), true},
      {"MP4 AAC (Safari)", ffmpeg_encode(clip, "m4a", "aac"), true},
  };
  // A single recogniser serves every case, so a wrong result cannot come from a fresh instance
  // behaving differently.
  Recogniser recogniser;
  for (const auto &k : cases) {
    auto pcm = decoded(k.bytes);
    // After decoding, every format must last 2.786 s, within 0.08 s.
    EXPECT_NEAR(pcm.seconds(), 2.786, 0.08) << k.name;
    std::string heard = recogniser.recognise(pcm.samples);
    if (k.exact) EXPECT_EQ(heard, "go forward ten meters") << k.name;
    else EXPECT_NE(heard.find("go forward"), std::string::npos) << k.name << ": " << heard;
  }
}

TEST(HearingDecode, RefusesWhatItCannotRead) {
  // 1600 zero samples encoded as a valid WAV, which the next lines damage in two ways.
  auto wav = encode_wav(std::vector<std::int16_t>(1600, 0));
  std::string mp3_in_wav = wav;
  mp3_in_wav[20] = 0x55;  // format tag: MPEG layer 3
  // In a canonical WAV header, the first 36 bytes are the RIFF and fmt chunks, so this copy keeps
  // the format but has no data chunk.
  std::string no_data = wav.substr(0, 36);
  std::string webm = ffmpeg_encode(testdata_wav("goforward.raw"), "webm", "libopus");
  // 121 s of 8-bit sound at 4 kHz: small bytes, too long a recording.
  std::string long_wav = encode_wav(std::vector<std::int16_t>(4000 * 121, 0), 4000);
  // long_wav holds 4000 × 121 = 484000 samples at 4000 Hz, which is 121 s, one second over two
  // minutes, so its 413 comes from duration.
  struct Case {
    std::string name, bytes;
    int status;
  } cases[] = {
      {"empty", "", 400},
      {"no data block", no_data, 400},
      {"MP3 inside WAV", mp3_in_wav, 415},
      {"unknown bytes", "hello, this is not sound", 415},
      {"truncated WebM", webm.substr(0, 60), 400},
      {"over two minutes", long_wav, 413},
  };
  // Every row must fail, with the expected status and a detail that is not empty.
  for (const auto &k : cases) {
    auto d = decode_audio(k.bytes);
    auto *f = std::get_if<AudioFailure>(&d);
    ASSERT_NE(f, nullptr) << k.name;
    EXPECT_EQ(f->status, k.status) << k.name << ": " << f->detail;
    EXPECT_FALSE(f->detail.empty());
  }
}

TEST(HearingRecognise, SilenceGivesNoWordsAndClipsDoNotAffectEachOther) {
  Recogniser recogniser;
  auto speech = decoded(read_file(testdata_wav("goforward.raw"))).samples;
  // Two seconds of zeros and a 100-sample clip must both give empty text.
  EXPECT_EQ(recogniser.recognise(std::vector<std::int16_t>(kRate * 2, 0)), "");
  EXPECT_EQ(recogniser.recognise(std::vector<std::int16_t>(100, 0)), "");
  // Whole-clip decoding: the same clip decodes the same after silence and after other speech.
  std::string first = recogniser.recognise(speech);
  // A different recording in between would change the second result if any decoding state carried
  // over.
  recogniser.recognise(decoded(read_file(testdata_wav(kLibrivox + "880.wav"))).samples);
  EXPECT_EQ(recogniser.recognise(speech), first);
}

TEST(HearingSplit, PausesSeparatePiecesAtAnyLevel) {
  // The same layout at 0.6 and at 0.02 of full scale, so splitting cannot rest on a fixed
  // loudness.
  for (double level : {0.6, 0.02}) {
    std::vector<std::int16_t> s = tone(0.3, 0);
    append(s, tone(0.6, level));  // 0.3–0.9 s
    append(s, tone(0.15, 0));     // too short a pause to split
    append(s, tone(0.4, level));  // 1.05–1.45 s
    append(s, tone(0.6, 0));
    append(s, tone(0.04, level));  // a click: dropped
    append(s, tone(0.6, 0));
    append(s, tone(0.5, level));  // 2.69–3.19 s
    append(s, tone(0.3, 0));
    // Tracing the layout: the 0.15 s gap joins 0.3–0.9 s and 1.05–1.45 s into one piece, padded to
    // 0.2–1.55 s. The 0.04 s click is dropped. 2.69–3.19 s is padded to 2.59–3.29 s, which is 0.1
    // s on each side.
    auto pieces = split_at_pauses(s);
    ASSERT_EQ(pieces.size(), 2u) << "level " << level;
    EXPECT_NEAR(pieces[0].begin / double(kRate), 0.2, 0.03);
    EXPECT_NEAR(pieces[0].end / double(kRate), 1.55, 0.03);
    EXPECT_NEAR(pieces[1].begin / double(kRate), 2.59, 0.03);
    EXPECT_NEAR(pieces[1].end / double(kRate), 3.29, 0.03);
  }
  // One second of silence gives no pieces at all.
  EXPECT_TRUE(split_at_pauses(std::vector<std::int16_t>(kRate, 0)).empty());
}

TEST(HearingSpeaker, SameVoiceIsCloserThanAnotherVoice) {
  // Dereferences voice_stats without a check, because every clip passed here holds speech.
  auto stats = [](const std::filesystem::path &wav) { return *voice_stats(decoded(read_file(wav)).samples); };
  auto reader = stats(testdata_wav(kLibrivox + "870.wav"));
  double same = voice_distance(reader, stats(testdata_wav(kLibrivox + "920.wav")));
  double other = voice_distance(reader, stats(espeak_wav("en-us+m3", "Tell me about a project you are proud of")));
  // The same reader must fall below kSameSpeakerThreshold and a synthetic voice above it.
  EXPECT_LT(same, kSameSpeakerThreshold);
  EXPECT_GT(other, kSameSpeakerThreshold);
  EXPECT_NEAR(voice_distance(reader, reader), 0, 1e-9);
  EXPECT_FALSE(voice_stats(std::vector<std::int16_t>(kRate, 0)).has_value());  // silence has no voice
}

TEST(HearingSpeaker, TwoVoiceClipSplitsIntoInterviewerThenUser) {
  auto sample = *voice_stats(decoded(read_file(testdata_wav(kLibrivox + "870.wav"))).samples);
  auto interviewer = espeak_wav("en-us+m3", "What is the difference between a process and a thread");
  auto user = testdata_wav(kLibrivox + "880.wav");
  auto clip = decoded(join_with_silence({interviewer, user}, 0.7)).samples;
  // The sample comes from recording 870, while the user's part of the clip is 880.
  auto runs = speaker_runs(clip, sample);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_FALSE(runs[0].user);
  EXPECT_TRUE(runs[1].user);
  // The boundary lies in the gap between the two voices.
  double boundary = runs[1].span.begin / double(kRate);
  double first_ends = decoded(read_file(interviewer)).seconds();
  EXPECT_GT(boundary, first_ends - 0.05);
  // The boundary must fall no earlier than 0.05 s before the interviewer's audio ends and no later
  // than 0.75 s after, which covers the 0.7 s gap.
  EXPECT_LT(boundary, first_ends + 0.75);
}

// Two voices of one synthesiser share its timbre; pitch still tells them apart, turn by turn.
TEST(HearingSpeaker, TwoVoicesOfOneSynthesiserAreToldApart) {
  // The sample is the f2 voice saying a sentence that none of the turns uses.
  auto sample = *voice_stats(decoded(read_file(espeak_wav("en-us+f2", "I have worked on payment systems for six years"))).samples);
  std::vector<std::filesystem::path> turns = {
      espeak_wav("en-us+m1", "Tell me about the hardest bug you fixed last year"),
      espeak_wav("en-us+f2", "It was a race condition in our checkout service"),
      espeak_wav("en-us+m1", "How did you find it in the end"),
      espeak_wav("en-us+f2", "We added tracing and replayed the traffic from that night")};
  auto runs = speaker_runs(decoded(join_with_silence(turns, 0.7)).samples, sample);
  ASSERT_EQ(runs.size(), 4u);
  // The turns alternate m1 and f2, and the sample is f2, so only the odd turns belong to the user.
  for (std::size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].user, i % 2 == 1) << "turn " << i;
}

namespace {
// Pink-like noise (white noise through a one-pole low-pass), deterministic.
std::vector<double> coloured_noise(std::size_t n) {
  // Seed 7 makes the noise the same on every run.
  std::mt19937 gen(7);
  std::normal_distribution<double> white(0, 1);
  std::vector<double> out(n);
  double state = 0;
  // Each value is 0.95 of the previous one plus a new white sample, which weights low frequencies
  // more, and the result is stored both in state and in the output.
  for (auto &v : out) v = state = 0.95 * state + white(gen);
  return out;
}

double energy(std::span<const std::int16_t> s) {
  // Summing in double avoids overflow: a single full-scale sample already squares to about 1.07e9.
  double sum = 0;
  for (auto v : s) sum += static_cast<double>(v) * v;
  return sum;
}
}  // namespace

// The suppressor takes the noise out of a noisy clip, including before the first word (it learns
// the noise from the whole clip), keeps the speech, and leaves a clean clip exactly as it was.
TEST(HearingNoise, SuppressesNoiseKeepsSpeechAndLeavesCleanClipsAlone) {
  auto speech = decoded(read_file(testdata_wav("goforward.raw"))).samples;
  std::vector<std::int16_t> clean(kRate, 0);  // a second of digital silence, then the words
  append(clean, speech);
  // Digital silence before the words puts the measured background more than 60 dB below the
  // speech.
  EXPECT_GT(speech_to_background_db(clean), 60);
  // A clip judged clean must come back unchanged, sample for sample.
  EXPECT_EQ(reduce_noise(clean), clean);

  // Noise 10 dB below the speech's level.
  auto noise = coloured_noise(clean.size());
  double speech_rms = std::sqrt(energy(speech) / static_cast<double>(speech.size()));
  double noise_rms = 0;
  for (double v : noise) noise_rms += v * v;
  noise_rms = std::sqrt(noise_rms / static_cast<double>(noise.size()));
  std::vector<std::int16_t> noisy(clean.size());
  for (std::size_t i = 0; i < clean.size(); ++i)
    noisy[i] = static_cast<std::int16_t>(std::clamp(clean[i] + noise[i] * speech_rms / std::sqrt(10.0) / noise_rms, -32768.0, 32767.0));
  // The noisy clip must measure below the default clean_above_db, so cleaning is triggered.
  EXPECT_LT(speech_to_background_db(noisy), DenoiseSettings{}.clean_above_db);

  auto cleaned = reduce_noise(noisy);
  ASSERT_EQ(cleaned.size(), noisy.size());
  // The first kRate samples are the second before the words, where there is only noise.
  auto first_second = [](const std::vector<std::int16_t> &s) { return energy(std::span(s).first(kRate)); };
  EXPECT_LT(first_second(cleaned), first_second(noisy) / 3) << "the noise before the first word drops by 5 dB";
  auto words = [&](const std::vector<std::int16_t> &s) { return energy(std::span(s).subspan(kRate)); };
  EXPECT_GT(words(cleaned), 0.5 * energy(speech)) << "most of the speech is kept";
  EXPECT_NE(Recogniser().recognise(cleaned).find("forward"), std::string::npos);
}

// Which clips are cleaned: room-like (coloured) noise up to 30 dB below the speech's loud frames,
// white noise only when it is loud; the white rounding floor of an 8-bit recording and a clean clip
// are left alone.
TEST(HearingNoise, CleansRoomNoiseButNotAFormatsRoundingFloor) {
  auto speech = decoded(read_file(testdata_wav("goforward.raw"))).samples;
  const double speech_rms = std::sqrt(energy(speech) / static_cast<double>(speech.size()));
  // snr_db becomes an amplitude ratio 10^(snr_db/20); for example, 18 dB scales the noise RMS to
  // speech_rms / 7.94.
  auto with_noise = [&](std::vector<double> noise, double snr_db) {
    double rms = 0;
    for (double v : noise) rms += v * v;
    rms = std::sqrt(rms / static_cast<double>(noise.size()));
    std::vector<std::int16_t> out(speech.size());
    for (std::size_t i = 0; i < speech.size(); ++i)
      out[i] = static_cast<std::int16_t>(std::clamp(speech[i] + noise[i] * speech_rms / std::pow(10.0, snr_db / 20) / rms, -32768.0, 32767.0));
    return out;
  };
  std::mt19937 gen(3);
  std::normal_distribution<double> normal(0, 1);
  std::vector<double> white(speech.size());
  for (auto &v : white) v = normal(gen);
  struct Case {
    const char *name;
    std::vector<std::int16_t> clip;
    bool cleaned;
  };
  const Case cases[] = {
      {"as recorded", speech, false},
      {"8 kHz 8-bit", decoded(sox(testdata_wav("goforward.raw"), {"-r", "8000", "-b", "8", "-e", "unsigned"})).samples, false},
      {"room noise 18 dB below", with_noise(coloured_noise(speech.size()), 18), true},
      {"room noise 10 dB below", with_noise(coloured_noise(speech.size()), 10), true},
      {"white noise 10 dB below", with_noise(white, 10), true},
  };
  // Ties the measurement to the action: a clip that needs_cleaning approves is exactly one that
  // reduce_noise changes.
  for (const auto &c : cases) {
    auto background = measure_background(c.clip);
    EXPECT_EQ(needs_cleaning(background), c.cleaned)
        << c.name << ": " << background.speech_to_background_db << " dB, flatness " << background.flatness;
    EXPECT_EQ(reduce_noise(c.clip) != c.clip, c.cleaned) << c.name;
  }
}

// Pitch of voiced frames at the range of human and synthetic voices; none in noise or silence.
TEST(HearingSpeaker, PitchOfPeriodicSoundOnly) {
  // Five fundamentals from 75 to 380 Hz; each frame is 640 samples, 40 ms at 16 kHz, so even 75 Hz
  // fits three periods.
  for (double f0 : {75.0, 110.0, 180.0, 260.0, 380.0}) {
    std::vector<std::int16_t> frame(640);
    for (std::size_t i = 0; i < frame.size(); ++i) {
      double v = 0;
      // Up to 12 harmonics at amplitude 1/k, stopping before 7000 Hz, so a 380 Hz frame gets only
      // 12 harmonics, the highest at 4560 Hz.
      for (int k = 1; k <= 12 && k * f0 < 7000; ++k) v += std::sin(2 * std::numbers::pi * k * f0 * i / kRate) / k;
      frame[i] = static_cast<std::int16_t>(6000 * v);
    }
    auto hz = pitch_hz(frame);
    ASSERT_TRUE(hz.has_value()) << f0;
    // The estimate must be within 2% of the fundamental, so 110 Hz accepts 107.8 to 112.2 Hz.
    EXPECT_NEAR(*hz, f0, f0 * 0.02) << f0;
  }
  std::vector<std::int16_t> hiss(640);
  std::mt19937 gen(3);
  std::uniform_int_distribution<int> white(-8000, 8000);
  for (auto &v : hiss) v = static_cast<std::int16_t>(white(gen));
  // Uniform noise has no period, so it must give no pitch; zeros give none either.
  EXPECT_FALSE(pitch_hz(hiss).has_value());
  EXPECT_FALSE(pitch_hz(std::vector<std::int16_t>(640, 0)).has_value());
}

TEST(SeeingOcr, ReadsCodingProblemsOnLightAndDarkScreens) {
  seeing::Reader reader;
  // The same problem text rendered on a light and on a dark background.
  for (bool dark : {false, true}) {
    auto read = reader.read_picture(render_text_png(kProblem, dark));
    ASSERT_TRUE(std::holds_alternative<std::string>(read)) << std::get<seeing::OcrFailure>(read).detail;
    const auto &text = std::get<std::string>(read);
    for (const char *words : {"Two Sum", "array of integers nums", "target = 9", "[2,7,11,15]", "Output: [0,1]"})
      EXPECT_NE(text.find(words), std::string::npos) << (dark ? "dark: " : "light: ") << words << "\n" << text;
    // Lines come out in reading order.
    EXPECT_LT(text.find("Two Sum"), text.find("Example"));
  }
  // A blank picture is a successful read with empty text, not an OcrFailure.
  auto blank = reader.read_picture(blank_png(300, 100));
  ASSERT_TRUE(std::holds_alternative<std::string>(blank));
  EXPECT_EQ(std::get<std::string>(blank), "");
}

TEST(SeeingOcr, RefusesWhatIsNotAReadablePicture) {
  seeing::Reader reader;
  std::string png = blank_png(20, 20);
  // A real 20 × 20 PNG whose header is changed below, so only the dimensions are wrong.
  std::string huge = png;
  // IHDR width and height: 100000 x 100000.
  const char dims[8] = {0, 1, static_cast<char>(0x86), static_cast<char>(0xA0), 0, 1, static_cast<char>(0x86), static_cast<char>(0xA0)};
  // Offset 16 skips the 8-byte signature and the IHDR chunk's length and type, which lands on its
  // width and height.
  huge.replace(16, 8, dims, 8);
  struct Case {
    std::string name, bytes;
    int status;
  } cases[] = {
      {"text", "def two_sum(nums): pass", 415},
      {"damaged PNG", png.substr(0, 30), 400},
      {"10 gigapixels", huge, 413},
  };
  for (const auto &k : cases) {
    auto read = reader.read_picture(k.bytes);
    auto *f = std::get_if<seeing::OcrFailure>(&read);
    ASSERT_NE(f, nullptr) << k.name;
    EXPECT_EQ(f->status, k.status) << k.name << ": " << f->detail;
  }
}

TEST(SeeingDocuments, PicturesAndScannedPdfPagesAreRead) {
  // This reader is passed by pointer to extract_text; leaving it out turns OCR off.
  auto reader = seeing::picture_reader();
  auto page1 = render_text_png("Quarterly report\nRevenue grew by forty percent in Lisbon.", false, 22);
  auto page2 = render_text_png("Second page\nThe Kafka migration finished in March.", false, 22);
  auto pdf = scanned_pdf({page1, page2});

  // The scanned PDF is read page by page with the reader; the checks need both pages' sentences.
  auto text = extract_text(pdf, "scan.pdf", &reader);
  ASSERT_TRUE(std::holds_alternative<std::string>(text)) << std::get<ExtractFailure>(text).detail;
  const auto &t = std::get<std::string>(text);
  EXPECT_NE(t.find("Revenue grew by forty percent in Lisbon"), std::string::npos) << t;
  EXPECT_NE(t.find("Kafka migration"), std::string::npos) << t;
  EXPECT_LT(t.find("Lisbon"), t.find("Kafka"));  // pages in order

  // Without a reader a scan has no text, and a picture is refused as before.
  EXPECT_EQ(std::get<std::string>(extract_text(pdf, "scan.pdf")), "");
  // Without a reader, a PNG is refused with 415, while a scanned PDF gives empty text.
  EXPECT_EQ(std::get<ExtractFailure>(extract_text(page1, "p.png")).status, 415);
  auto picture = extract_text(page1, "p.png", &reader);
  ASSERT_TRUE(std::holds_alternative<std::string>(picture));
  EXPECT_NE(std::get<std::string>(picture).find("Lisbon"), std::string::npos);

  // Too many scanned pages are refused before any is read.
  std::vector<std::string> many(kMaxScannedPages + 1, blank_png(40, 40));
  // kMaxScannedPages + 1 blank pages exceed the limit by one and must be refused with 413.
  auto refused = extract_text(scanned_pdf(many), "big.pdf", &reader);
  ASSERT_TRUE(std::holds_alternative<ExtractFailure>(refused));
  EXPECT_EQ(std::get<ExtractFailure>(refused).status, 413);
}

TEST(HeavyQueue, RunsOnWorkersAndTurnsAwayWorkBeyondItsBound) {
  // With one job running and one waiting, a third is turned away.
  HeavyQueue queue(1, 1);
  std::latch started(1), release(1);
  std::optional<int> first, second;
  // This job signals that it has started, then blocks on release, holding the only worker until
  // the test lets it go.
  std::thread a([&] { first = queue.run([&] { started.count_down(); release.wait(); return 1; }); });
  started.wait();  // the only worker is busy
  std::thread b([&] { second = queue.run([] { return 2; }); });
  while (queue.waiting() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Reached only after the loop above has seen b's job waiting, so a third call from this thread
  // finds the queue full and gets an empty optional immediately.
  EXPECT_FALSE(queue.run([] { return 3; }).has_value());
  // Releasing the first job lets the waiting one run, so both threads can join.
  release.count_down();
  a.join();
  b.join();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  // Once the queue has drained, new work is accepted again.
  EXPECT_EQ(queue.run([] { return 4; }), 4);
  // An exception thrown by the job reaches the caller of run.
  EXPECT_THROW(queue.run([]() -> int { throw std::runtime_error("engine failed"); }), std::runtime_error);
}

// Hearing and seeing engines on real sound and pictures: decoding, resampling, recognition, the
// pause split, the speaker split, OCR, scanned documents and the heavy-work queue.
#include <gtest/gtest.h>

#include <cmath>
#include <latch>
#include <numbers>
#include <thread>

#include "doc_text.h"
#include "hearing/audio.h"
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
const std::string kLibrivox = "librivox/sense_and_sensibility_01_austen_64kb-0";

Pcm16k decoded(const std::string &bytes) {
  auto d = decode_audio(bytes);
  if (auto *f = std::get_if<AudioFailure>(&d)) ADD_FAILURE() << f->status << " " << f->detail;
  return std::get_if<Pcm16k>(&d) ? std::get<Pcm16k>(d) : Pcm16k{};
}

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
  Recogniser recogniser;
  for (const auto &k : cases) {
    auto pcm = decoded(k.bytes);
    EXPECT_NEAR(pcm.seconds(), 2.786, 0.08) << k.name;
    std::string heard = recogniser.recognise(pcm.samples);
    if (k.exact) EXPECT_EQ(heard, "go forward ten meters") << k.name;
    else EXPECT_NE(heard.find("go forward"), std::string::npos) << k.name << ": " << heard;
  }
}

TEST(HearingDecode, RefusesWhatItCannotRead) {
  auto wav = encode_wav(std::vector<std::int16_t>(1600, 0));
  std::string mp3_in_wav = wav;
  mp3_in_wav[20] = 0x55;  // format tag: MPEG layer 3
  std::string no_data = wav.substr(0, 36);
  std::string webm = ffmpeg_encode(testdata_wav("goforward.raw"), "webm", "libopus");
  // 121 s of 8-bit sound at 4 kHz: small bytes, too long a recording.
  std::string long_wav = encode_wav(std::vector<std::int16_t>(4000 * 121, 0), 4000);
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
  EXPECT_EQ(recogniser.recognise(std::vector<std::int16_t>(kRate * 2, 0)), "");
  EXPECT_EQ(recogniser.recognise(std::vector<std::int16_t>(100, 0)), "");
  // Whole-clip decoding: the same clip decodes the same after silence and after other speech.
  std::string first = recogniser.recognise(speech);
  recogniser.recognise(decoded(read_file(testdata_wav(kLibrivox + "880.wav"))).samples);
  EXPECT_EQ(recogniser.recognise(speech), first);
}

TEST(HearingSplit, PausesSeparatePiecesAtAnyLevel) {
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
    auto pieces = split_at_pauses(s);
    ASSERT_EQ(pieces.size(), 2u) << "level " << level;
    EXPECT_NEAR(pieces[0].begin / double(kRate), 0.2, 0.03);
    EXPECT_NEAR(pieces[0].end / double(kRate), 1.55, 0.03);
    EXPECT_NEAR(pieces[1].begin / double(kRate), 2.59, 0.03);
    EXPECT_NEAR(pieces[1].end / double(kRate), 3.29, 0.03);
  }
  EXPECT_TRUE(split_at_pauses(std::vector<std::int16_t>(kRate, 0)).empty());
}

TEST(HearingSpeaker, SameVoiceIsCloserThanAnotherVoice) {
  auto stats = [](const std::filesystem::path &wav) { return *voice_stats(decoded(read_file(wav)).samples); };
  auto reader = stats(testdata_wav(kLibrivox + "870.wav"));
  double same = voice_distance(reader, stats(testdata_wav(kLibrivox + "920.wav")));
  double other = voice_distance(reader, stats(espeak_wav("en-us+m3", "Tell me about a project you are proud of")));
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
  auto runs = speaker_runs(clip, sample);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_FALSE(runs[0].user);
  EXPECT_TRUE(runs[1].user);
  // The boundary lies in the gap between the two voices.
  double boundary = runs[1].span.begin / double(kRate);
  double first_ends = decoded(read_file(interviewer)).seconds();
  EXPECT_GT(boundary, first_ends - 0.05);
  EXPECT_LT(boundary, first_ends + 0.75);
}

TEST(SeeingOcr, ReadsCodingProblemsOnLightAndDarkScreens) {
  seeing::Reader reader;
  for (bool dark : {false, true}) {
    auto read = reader.read_picture(render_text_png(kProblem, dark));
    ASSERT_TRUE(std::holds_alternative<std::string>(read)) << std::get<seeing::OcrFailure>(read).detail;
    const auto &text = std::get<std::string>(read);
    for (const char *words : {"Two Sum", "array of integers nums", "target = 9", "[2,7,11,15]", "Output: [0,1]"})
      EXPECT_NE(text.find(words), std::string::npos) << (dark ? "dark: " : "light: ") << words << "\n" << text;
    // Lines come out in reading order.
    EXPECT_LT(text.find("Two Sum"), text.find("Example"));
  }
  auto blank = reader.read_picture(blank_png(300, 100));
  ASSERT_TRUE(std::holds_alternative<std::string>(blank));
  EXPECT_EQ(std::get<std::string>(blank), "");
}

TEST(SeeingOcr, RefusesWhatIsNotAReadablePicture) {
  seeing::Reader reader;
  std::string png = blank_png(20, 20);
  std::string huge = png;
  // IHDR width and height: 100000 x 100000.
  const char dims[8] = {0, 1, static_cast<char>(0x86), static_cast<char>(0xA0), 0, 1, static_cast<char>(0x86), static_cast<char>(0xA0)};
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
  auto reader = seeing::picture_reader();
  auto page1 = render_text_png("Quarterly report\nRevenue grew by forty percent in Lisbon.", false, 22);
  auto page2 = render_text_png("Second page\nThe Kafka migration finished in March.", false, 22);
  auto pdf = scanned_pdf({page1, page2});

  auto text = extract_text(pdf, "scan.pdf", &reader);
  ASSERT_TRUE(std::holds_alternative<std::string>(text)) << std::get<ExtractFailure>(text).detail;
  const auto &t = std::get<std::string>(text);
  EXPECT_NE(t.find("Revenue grew by forty percent in Lisbon"), std::string::npos) << t;
  EXPECT_NE(t.find("Kafka migration"), std::string::npos) << t;
  EXPECT_LT(t.find("Lisbon"), t.find("Kafka"));  // pages in order

  // Without a reader a scan has no text, and a picture is refused as before.
  EXPECT_EQ(std::get<std::string>(extract_text(pdf, "scan.pdf")), "");
  EXPECT_EQ(std::get<ExtractFailure>(extract_text(page1, "p.png")).status, 415);
  auto picture = extract_text(page1, "p.png", &reader);
  ASSERT_TRUE(std::holds_alternative<std::string>(picture));
  EXPECT_NE(std::get<std::string>(picture).find("Lisbon"), std::string::npos);

  // Too many scanned pages are refused before any is read.
  std::vector<std::string> many(kMaxScannedPages + 1, blank_png(40, 40));
  auto refused = extract_text(scanned_pdf(many), "big.pdf", &reader);
  ASSERT_TRUE(std::holds_alternative<ExtractFailure>(refused));
  EXPECT_EQ(std::get<ExtractFailure>(refused).status, 413);
}

TEST(HeavyQueue, RunsOnWorkersAndTurnsAwayWorkBeyondItsBound) {
  HeavyQueue queue(1, 1);
  std::latch started(1), release(1);
  std::optional<int> first, second;
  std::thread a([&] { first = queue.run([&] { started.count_down(); release.wait(); return 1; }); });
  started.wait();  // the only worker is busy
  std::thread b([&] { second = queue.run([] { return 2; }); });
  while (queue.waiting() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(queue.run([] { return 3; }).has_value());
  release.count_down();
  a.join();
  b.join();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  EXPECT_EQ(queue.run([] { return 4; }), 4);
  EXPECT_THROW(queue.run([]() -> int { throw std::runtime_error("engine failed"); }), std::runtime_error);
}

// Figures of the built-in speech recognition and the speaker split, on the team's own sets:
//   speech   — word error rate per voice on the held-out interview questions (speech/test_questions.txt)
//              spoken by every test voice (speech/make_voices.sh), on pocketsphinx-testdata's human
//              recordings, and the real-time factor in CPU time;
//   session  — CV-specific questions with and without the session's own model (speech/session/);
//   speakers — turns given the right speaker in two-voice conversations with the user's voice sample.
// Run through bench/hearing/run.sh (it makes the voices first). CPU time, not wall time, is measured:
// the machine is shared.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "hearing/audio.h"
#include "hearing/language_model.h"
#include "hearing/recogniser.h"
#include "hearing/speaker.h"
#include "bench_text.h"
#include "hearing_media.h"

using namespace tv::hearing;
using namespace tvtest;
namespace fs = std::filesystem;

namespace {

using bench::cpu_now;
using bench::edit_distance;
using bench::words_of;

std::vector<std::string> lines_of(const fs::path &file) {
  std::ifstream in(file);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

Pcm16k load(const fs::path &wav) { return std::get<Pcm16k>(decode_audio(read_file(wav))); }

struct Tally {
  std::size_t errors = 0, words = 0, clips = 0;
  double audio = 0, cpu = 0;
  void add(const Tally &o) {
    errors += o.errors, words += o.words, clips += o.clips;
    audio += o.audio, cpu += o.cpu;
  }
  double wer() const { return 100.0 * static_cast<double>(errors) / static_cast<double>(std::max<std::size_t>(words, 1)); }
  double rtf() const { return audio > 0 ? cpu / audio : 0; }
};

Tally decode_all(Recogniser &recogniser, const std::vector<std::pair<fs::path, std::string>> &clips,
                 const SessionLanguage *session = nullptr) {
  Tally t;
  for (const auto &[wav, said] : clips) {
    if (!fs::exists(wav)) continue;
    auto pcm = load(wav);
    double c = cpu_now();
    std::string heard = recogniser.recognise(pcm.samples, session);
    t.cpu += cpu_now() - c;
    t.audio += pcm.seconds();
    auto ref = words_of(said);
    t.errors += edit_distance(ref, words_of(heard));
    t.words += ref.size();
    ++t.clips;
    if (std::getenv("VERBOSE")) std::printf("    %s\n    %s\n", said.c_str(), heard.c_str());
  }
  return t;
}

// The voices of speech/make_voices.sh by group. Natural: statistical voices that sound like a person.
const std::vector<std::pair<std::string, std::vector<std::string>>> kVoiceGroups = {
    {"natural wideband", {"flite-slt", "flite-rms", "flite-awb", "festival-slt-hts"}},
    {"robotic wideband", {"espeak-en-us", "espeak-en-us+m3", "espeak-en-us+f3", "espeak-en-gb+m2", "flite-kal16",
                          "festival-kal", "festival-ked"}},
    {"8 kHz telephone", {"tel-flite-slt", "tel-flite-rms", "tel-espeak-en-us+m3", "tel-festival-kal"}},
};

LanguageWeights weights_from_env() {
  LanguageWeights w;
  if (auto *v = std::getenv("LM_GENERAL")) w.general = std::stof(v);
  if (auto *v = std::getenv("LM_INTERVIEW")) w.interview = std::stof(v);
  if (auto *v = std::getenv("LM_SESSION")) w.session = std::stof(v);
  return w;
}

DecoderSettings settings_from_env() {
  DecoderSettings s;
  if (auto *v = std::getenv("DEC_BEAM")) s.beam = std::stod(v);
  if (auto *v = std::getenv("DEC_WBEAM")) s.word_beam = std::stod(v);
  if (auto *v = std::getenv("DEC_MAXHMMPF")) s.max_hmm_per_frame = std::stoi(v);
  if (auto *v = std::getenv("DEC_MAXWPF")) s.max_words_per_frame = std::stoi(v);
  if (auto *v = std::getenv("DEC_FWDFLAT")) s.flat_pass = std::string(v) == "yes";
  if (auto *v = std::getenv("DEC_LW")) s.language_weight = std::stof(v);
  return s;
}

void speech(const fs::path &here, const fs::path &voices, const std::string &set) {
  Recogniser recogniser(kDefaultModelDir, default_speech_data_dir(), weights_from_env(), settings_from_env());
  auto questions = lines_of(here / "speech" / (set + "_questions.txt"));
  std::printf("\nSpeech recognition, %s questions (%zu sentences held out of the interview corpus), one thread\n",
              set.c_str(), questions.size());
  std::printf("  %-26s %6s %7s %8s %8s\n", "voice", "clips", "words", "WER", "RTF cpu");
  Tally everything;
  for (const auto &[group, names] : kVoiceGroups) {
    Tally whole;
    for (const auto &name : names) {
      std::vector<std::pair<fs::path, std::string>> clips;
      for (std::size_t i = 0; i < questions.size(); ++i) {
        char file[32];
        std::snprintf(file, sizeof file, "%02zu.wav", i + 1);
        clips.emplace_back(voices / set / name / file, questions[i]);
      }
      auto t = decode_all(recogniser, clips);
      if (t.clips == 0) continue;
      std::printf("  %-26s %6zu %7zu %7.1f%% %8.3f\n", name.c_str(), t.clips, t.words, t.wer(), t.rtf());
      std::fflush(stdout);
      whole.add(t);
    }
    std::printf("  %-26s %6zu %7zu %7.1f%% %8.3f\n", ("= " + group).c_str(), whole.clips, whole.words, whole.wer(),
                whole.rtf());
    everything.add(whole);
  }
  std::printf("  %-26s %6zu %7zu %7.1f%% %8.3f\n", "= all synthetic voices", everything.clips, everything.words,
              everything.wer(), everything.rtf());

  // Real people: LibriVox read speech (a novel, far from interviews) and the an4 command clips.
  const fs::path testdata = "/usr/share/pocketsphinx/test/data";
  std::vector<std::pair<fs::path, std::string>> librivox;
  for (const auto &line : lines_of(testdata / "librivox" / "transcription")) {
    auto open = line.rfind('('), close = line.rfind(')');
    std::string said = line.substr(0, open);
    for (const char *tag : {"<s>", "</s>"})
      if (auto at = said.find(tag); at != std::string::npos) said.erase(at, std::string(tag).size());
    librivox.emplace_back(testdata / "librivox" / (line.substr(open + 1, close - open - 1) + ".wav"), said);
  }
  std::vector<std::pair<fs::path, std::string>> an4 = {{testdata_wav("goforward.raw"), "go forward ten meters"}};
  Tally human, t = decode_all(recogniser, librivox);
  std::printf("  %-26s %6zu %7zu %7.1f%% %8.3f\n", "human: LibriVox (novel)", t.clips, t.words, t.wer(), t.rtf());
  human.add(t);
  t = decode_all(recogniser, an4);
  std::printf("  %-26s %6zu %7zu %7.1f%% %8.3f\n", "human: an4 command", t.clips, t.words, t.wer(), t.rtf());
  human.add(t);
  everything.add(human);
  std::printf("  %-26s %6zu %7zu %7.1f%% %8.3f\n", "= every voice", everything.clips, everything.words,
              everything.wer(), everything.rtf());
}

void session(const fs::path &here, const fs::path &voices) {
  Recogniser recogniser(kDefaultModelDir, default_speech_data_dir(), weights_from_env(), settings_from_env());
  const fs::path dir = here / "speech" / "session";
  auto questions = lines_of(dir / "questions.txt");
  std::string cv = read_file(dir / "cv.txt"), job = read_file(dir / "job.txt");
  auto known = [&](const std::string &w) { return recogniser.knows(w); };
  auto language = session_language({job, cv}, known);
  std::printf("\nSession model: %zu CV-specific questions, the session's %zu sentences from its CV and job description\n",
              questions.size(), language.sentences.size());
  std::printf("  %-26s %10s %10s\n", "voice", "without", "with");
  Tally without_all, with_all;
  for (const std::string name : {"flite-slt", "flite-rms", "festival-slt-hts", "espeak-en-us+m3", "tel-flite-slt"}) {
    std::vector<std::pair<fs::path, std::string>> clips;
    for (std::size_t i = 0; i < questions.size(); ++i) {
      char file[32];
      std::snprintf(file, sizeof file, "%02zu.wav", i + 1);
      clips.emplace_back(voices / "session" / name / file, questions[i]);
    }
    auto without = decode_all(recogniser, clips), with = decode_all(recogniser, clips, &language);
    std::printf("  %-26s %9.1f%% %9.1f%%\n", name.c_str(), without.wer(), with.wer());
    without_all.add(without);
    with_all.add(with);
  }
  std::printf("  %-26s %9.1f%% %9.1f%%   (RTF cpu %.3f with)\n", "= all", without_all.wer(), with_all.wer(),
              with_all.rtf());
}

}  // namespace

void speakers(const fs::path &here, const fs::path &voices);

int main(int argc, char **argv) {
  fs::path here = argc > 1 ? fs::path(argv[1]) : fs::path("bench/hearing");
  fs::path voices = argc > 2 ? fs::path(argv[2]) : fs::path("/tmp/torvel-voices");
  std::string part = argc > 3 ? argv[3] : "";
  std::string set = argc > 4 ? argv[4] : "test";
  if (part.empty() || part == "speech") speech(here, voices, set);
  if (part.empty() || part == "session") session(here, voices);
  if (part.empty() || part == "speakers") speakers(here, voices);
  return 0;
}

// Two-voice conversations: the interviewer and the user take turns (four turns, 0.5–0.9 s apart),
// and the user's voice sample is their sound check. Every ordered pair of voices plays both parts,
// among them pairs of the same timbre: one recorded speaker in two synthesisers (flite slt and
// festival's HTS slt; flite kal16 and festival kal), two male diphone voices, two espeak-ng men.
void speakers(const fs::path &here, const fs::path &voices) {
  const std::vector<std::string> cast = {"flite-slt", "festival-slt-hts", "flite-rms", "flite-awb", "espeak-en-us",
                                         "espeak-en-us+m3", "espeak-en-us+f3", "flite-kal16", "festival-kal",
                                         "festival-ked", "librivox"};
  const fs::path testdata = "/usr/share/pocketsphinx/test/data/librivox";
  auto turn_wav = [&](const std::string &voice, std::size_t n) -> fs::path {
    if (voice == "librivox") {
      static const char *ids[] = {"0880", "0890", "0920", "0930"};
      return testdata / ("sense_and_sensibility_01_austen_64kb-" + std::string(ids[n % 4]) + ".wav");
    }
    char file[32];
    std::snprintf(file, sizeof file, "%02zu.wav", n % 60 + 1);
    return voices / "test" / voice / file;
  };
  auto sample_wav = [&](const std::string &voice) -> fs::path {
    if (voice == "librivox") return testdata / "sense_and_sensibility_01_austen_64kb-0870.wav";
    return voices / "sample" / voice / "01.wav";
  };
  (void)here;
  std::size_t turns = 0, right = 0, same_timbre_turns = 0, same_timbre_right = 0, conversations = 0, all_right = 0;
  std::size_t seed = 0;
  auto same_timbre = [](const std::string &a, const std::string &b) {
    auto pair = [&](const char *x, const char *y) { return (a == x && b == y) || (a == y && b == x); };
    return pair("flite-slt", "festival-slt-hts") || pair("flite-kal16", "festival-kal") ||
           pair("festival-kal", "festival-ked") || pair("espeak-en-us", "espeak-en-us+m3") ||
           pair("flite-rms", "flite-awb");
  };
  for (const auto &user : cast) {
    auto sample = voice_stats(load(sample_wav(user)).samples);
    if (!sample) continue;
    for (const auto &interviewer : cast) {
      if (interviewer == user) continue;
      ++conversations;
      // Interviewer first in most conversations, the user first in every third.
      bool user_first = seed % 3 == 2;
      std::vector<fs::path> parts;
      std::vector<bool> is_user;
      for (int t = 0; t < 4; ++t) {
        bool u = (t % 2 == 0) == user_first;
        parts.push_back(turn_wav(u ? user : interviewer, seed * 7 + static_cast<std::size_t>(t) * 13));
        is_user.push_back(u);
      }
      ++seed;
      std::vector<std::int16_t> clip;
      std::vector<std::pair<std::size_t, std::size_t>> spans;
      for (std::size_t i = 0; i < parts.size(); ++i) {
        auto pcm = load(parts[i]).samples;
        std::size_t gap = static_cast<std::size_t>((0.5 + 0.1 * static_cast<double>((seed + i) % 5)) * kRate);
        clip.insert(clip.end(), gap, 0);
        spans.emplace_back(clip.size(), clip.size() + pcm.size());
        clip.insert(clip.end(), pcm.begin(), pcm.end());
      }
      clip.insert(clip.end(), kRate / 2, 0);
      double two_voices = std::getenv("TWO_VOICES") ? std::stod(std::getenv("TWO_VOICES")) : kTwoVoicesThreshold;
      auto runs = speaker_runs(clip, *sample, kSameSpeakerThreshold, two_voices);
      bool every = true;
      for (std::size_t i = 0; i < spans.size(); ++i) {
        // A turn is right when most of it lies in runs of its own speaker.
        std::size_t mine = 0;
        for (const auto &r : runs) {
          std::size_t lo = std::max(r.span.begin, spans[i].first), hi = std::min(r.span.end, spans[i].second);
          if (hi > lo && r.user == is_user[i]) mine += hi - lo;
        }
        bool ok = 2 * mine > spans[i].second - spans[i].first;
        right += ok;
        ++turns;
        every = every && ok;
        if (same_timbre(user, interviewer)) same_timbre_right += ok, ++same_timbre_turns;
      }
      all_right += every;
      if (std::getenv("VERBOSE") && !every) std::printf("    wrong: user %s, interviewer %s\n", user.c_str(), interviewer.c_str());
    }
  }
  std::printf("\nSpeaker split with a voice sample (%zu conversations of 4 turns, %zu voices)\n", conversations,
              cast.size());
  std::printf("  turns given the right speaker:            %zu / %zu = %.1f%%\n", right, turns, 100.0 * right / turns);
  std::printf("  of them between voices of the same timbre: %zu / %zu = %.1f%%\n", same_timbre_right,
              same_timbre_turns, 100.0 * same_timbre_right / std::max<std::size_t>(same_timbre_turns, 1));
  std::printf("  conversations with every turn right:      %zu / %zu = %.1f%%\n", all_right, conversations,
              100.0 * all_right / conversations);
}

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
#include <memory>
#include <sstream>
#include <array>
#include <atomic>
#include <mutex>
#include <thread>
#include <tuple>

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
const std::vector<std::string> kNatural = {"flite-slt", "flite-rms", "flite-awb", "festival-slt-hts"};
const std::vector<std::string> kRobotic = {"espeak-en-us",  "espeak-en-us+m3", "espeak-en-us+f3", "espeak-en-gb+m2",
                                           "flite-kal16",   "festival-kal",    "festival-ked"};
const std::vector<std::string> kTelephone = {"tel-flite-slt", "tel-flite-rms", "tel-espeak-en-us+m3", "tel-festival-kal"};
// The voices heard again with pink noise mixed in (noise20-…, noise10-…).
const std::vector<std::string> kNoisy = {"flite-slt", "flite-rms", "flite-awb", "festival-slt-hts", "espeak-en-us+m3"};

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
  if (auto *v = std::getenv("DEC_VOCAB")) s.general_vocabulary = std::stoul(v);
  if (auto *v = std::getenv("DENOISE")) s.reduce_noise = std::string(v) != "no";
  if (auto *v = std::getenv("DENOISE_BELOW")) s.denoise.clean_above_db = std::stod(v);
  if (auto *v = std::getenv("DENOISE_WHITE_BELOW")) s.denoise.white_floor_below_db = std::stod(v);
  if (auto *v = std::getenv("DENOISE_SUPPRESS")) s.denoise.suppress_db = std::stoi(v);
  if (auto *v = std::getenv("GENERAL_BELOW_FIT")) s.general_below_fit = std::stod(v);
  return s;
}

// One clip of a set: the sound, what was said, and whether it belongs to the held-back part.
struct Clip {
  fs::path wav;
  std::string said;
  bool held_back = false;
};

// A set of clips heard by both recognisers: the service's and the general English model alone.
struct SpeechSet {
  std::string name;
  std::vector<Clip> clips;
};

// Held back from tuning, fixed before any tuning was done: every third sentence of each question list
// and every third human recording. The figures that count are measured on these.
bool held_back(std::size_t index) { return index % 3 == 2; }

std::vector<SpeechSet> speech_sets(const fs::path &here, const fs::path &voices) {
  std::vector<std::pair<std::string, std::vector<std::string>>> lists;
  for (const char *list : {"test", "fields"}) lists.emplace_back(list, lines_of(here / "speech" / (std::string(list) + "_questions.txt")));
  auto voice_set = [&](const std::string &name, const std::vector<std::string> &names, const std::string &prefix) {
    SpeechSet set{name, {}};
    for (const auto &voice : names)
      for (const auto &[list, questions] : lists)
        for (std::size_t i = 0; i < questions.size(); ++i) {
          char file[32];
          std::snprintf(file, sizeof file, "%02zu.wav", i + 1);
          set.clips.push_back({voices / list / (prefix + voice) / file, questions[i], held_back(i)});
        }
    return set;
  };
  std::vector<SpeechSet> sets = {
      voice_set("natural wideband", kNatural, ""),      voice_set("robotic wideband", kRobotic, ""),
      voice_set("8 kHz telephone", kTelephone, ""), voice_set("pink noise, 20 dB SNR", kNoisy, "noise20-"),
      voice_set("pink noise, 10 dB SNR", kNoisy, "noise10-")};
  // Real people: LibriVox read speech (a novel, far from interviews), the card-game prompts and the
  // an4 command clip of pocketsphinx-testdata.
  const fs::path testdata = "/usr/share/pocketsphinx/test/data";
  SpeechSet human{"human read speech", {}};
  // A transcription file of pocketsphinx-testdata: "<s> words </s> (file id)" on each line.
  auto transcribed = [&](const std::string &folder, const std::string &listing) {
    for (const auto &line : lines_of(testdata / folder / listing)) {
      auto open = line.rfind('('), close = line.rfind(')');
      std::string said = line.substr(0, open);
      for (const char *tag : {"<s>", "</s>"})
        if (auto at = said.find(tag); at != std::string::npos) said.erase(at, std::string(tag).size());
      human.clips.push_back({testdata / folder / (line.substr(open + 1, close - open - 1) + ".wav"), said});
    }
  };
  transcribed("librivox", "transcription");
  transcribed("cards", "cards.transcription");
  human.clips.push_back({testdata_wav("goforward.raw"), "go forward ten meters"});
  for (std::size_t i = 0; i < human.clips.size(); ++i) human.clips[i].held_back = held_back(i);
  sets.push_back(std::move(human));
  return sets;
}

struct Compared {
  Tally general, ours;
};

// Every set decoded by both recognisers, clip by clip on `threads` threads (each with its own pair).
// PART=tuning or PART=held-back keeps one part only; EVERY=k keeps every k-th clip (quick trials).
// DUMP=file writes each clip's two hypotheses and scores for study.
void speech(const fs::path &here, const fs::path &voices) {
  auto sets = speech_sets(here, voices);
  const std::string part = std::getenv("PART") ? std::getenv("PART") : "";
  const std::size_t every = std::getenv("EVERY") ? std::stoul(std::getenv("EVERY")) : 1;
  const std::string only = std::getenv("SETS") ? std::getenv("SETS") : "";
  struct Job {
    std::size_t set;
    Clip clip;
  };
  std::vector<Job> jobs;
  for (std::size_t s = 0; s < sets.size(); ++s) {
    if (!only.empty() && sets[s].name.find(only) == std::string::npos) continue;
    std::size_t n = 0;
    for (const auto &clip : sets[s].clips) {
      if ((part == "tuning" && clip.held_back) || (part == "held-back" && !clip.held_back)) continue;
      if (n++ % every) continue;
      if (fs::exists(clip.wav)) jobs.push_back({s, clip});
    }
  }
  if (jobs.empty()) {
    std::printf("no clips to hear: make the voices first (bench/hearing/run.sh speech)\n");
    std::exit(2);
  }
  // Per set, split into the tuning and held-back parts.
  std::vector<std::array<Compared, 2>> results(sets.size());
  Tally clean_of_noisy;  // the noisy sets' voices without noise, from the clean sets
  std::mutex lock;
  std::FILE *dump = std::getenv("DUMP") ? std::fopen(std::getenv("DUMP"), "w") : nullptr;
  std::atomic<std::size_t> next{0};
  const unsigned threads = std::getenv("THREADS") ? std::stoul(std::getenv("THREADS")) : 2;
  auto work = [&] {
    Recogniser ours(kDefaultModelDir, default_speech_data_dir(), weights_from_env(), settings_from_env());
    // BASELINE=no skips the general model (quicker trials; the guard then has nothing to compare).
    const bool baseline_too = !std::getenv("BASELINE") || std::string(std::getenv("BASELINE")) != "no";
    std::unique_ptr<Recogniser> general;
    if (baseline_too) general = std::make_unique<Recogniser>(GeneralModelOnly{}, kDefaultModelDir, false);
    for (std::size_t j; (j = next++) < jobs.size();) {
      const auto &job = jobs[j];
      auto pcm = load(job.clip.wav);
      double c = cpu_now();
      auto heard = ours.decode(pcm.samples);
      double cpu = cpu_now() - c;
      Hypothesis baseline = general ? general->decode(pcm.samples) : Hypothesis{};
      auto ref = words_of(job.clip.said);
      std::size_t e_ours = edit_distance(ref, words_of(heard.words)),
                  e_general = edit_distance(ref, words_of(baseline.words));
      std::lock_guard<std::mutex> hold(lock);
      auto &r = results[job.set][job.clip.held_back];
      r.ours.errors += e_ours, r.general.errors += e_general;
      r.ours.words += ref.size(), r.general.words += ref.size();
      ++r.ours.clips, ++r.general.clips;
      r.ours.audio += pcm.seconds(), r.ours.cpu += cpu;
      if (sets[job.set].name.find("wideband") != std::string::npos &&
          std::find(kNoisy.begin(), kNoisy.end(), job.clip.wav.parent_path().filename().string()) != kNoisy.end())
        clean_of_noisy.errors += e_ours, clean_of_noisy.words += ref.size();
      if (dump) {
        std::fprintf(dump, "%s\t%s\t%d\t%s\t%s\t%d\t%s\t%d\t%.4f\t%d\n", sets[job.set].name.c_str(),
                     job.clip.wav.c_str(), job.clip.held_back ? 1 : 0, job.clip.said.c_str(), baseline.words.c_str(),
                     baseline.score, heard.words.c_str(), heard.score, heard.interview_fit, heard.by_general_model ? 1 : 0);
        std::fflush(dump);
      }
      if (std::getenv("VERBOSE"))
        std::printf("    %s\n    general: %s\n    ours:    %s\n", job.clip.said.c_str(), baseline.words.c_str(),
                    heard.words.c_str());
    }
  };
  const bool baseline_used = !std::getenv("BASELINE") || std::string(std::getenv("BASELINE")) != "no";
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < std::max(1u, threads); ++t) pool.emplace_back(work);
  for (auto &t : pool) t.join();
  if (dump) std::fclose(dump);

  std::printf("\nSpeech recognition: word error rate of the service's recogniser against the general English\n"
              "model alone, on the tuning part and the held-back part of each set; RTF in CPU seconds per\n"
              "second of sound, one thread\n");
  std::printf("  %-24s %5s | %-17s | %-17s | %6s\n", "", "", "tuning part", "held-back part", "");
  std::printf("  %-24s %5s | %8s %8s | %8s %8s | %6s\n", "set", "clips", "general", "ours", "general", "ours", "RTF");
  std::vector<std::string> worse;
  Tally all_ours;
  std::map<std::string, Compared> whole_of;
  for (std::size_t s = 0; s < sets.size(); ++s) {
    const auto &[tuning, held] = results[s];
    Compared whole;
    for (const auto *c : {&tuning, &held}) whole.general.add(c->general), whole.ours.add(c->ours);
    if (whole.ours.clips == 0) continue;
    whole_of[sets[s].name] = whole;
    auto cell = [](const Tally &t) {
      char b[16];
      if (t.words == 0) std::snprintf(b, sizeof b, "%8s", "-");
      else std::snprintf(b, sizeof b, "%7.1f%%", t.wer());
      return std::string(b);
    };
    std::printf("  %-24s %5zu | %s %s | %s %s | %6.3f\n", sets[s].name.c_str(), whole.ours.clips,
                cell(tuning.general).c_str(), cell(tuning.ours).c_str(), cell(held.general).c_str(),
                cell(held.ours).c_str(), whole.ours.rtf());
    all_ours.add(whole.ours);
    if (whole.ours.errors > whole.general.errors && baseline_used) worse.push_back(sets[s].name);
  }
  std::printf("  %-24s %5zu | real-time factor of the service's recogniser: %.3f\n", "= all", all_ours.clips,
              all_ours.rtf());
  if (clean_of_noisy.words && whole_of.count("pink noise, 10 dB SNR")) {
    double clean = clean_of_noisy.wer(), noisy = whole_of["pink noise, 10 dB SNR"].ours.wer();
    std::printf("  pink noise at 10 dB against the same voices clean: %.1f%% / %.1f%% = %.2f×\n", noisy, clean,
                clean > 0 ? noisy / clean : 0.0);
  }
  if (!worse.empty()) {
    std::printf("\nWORSE THAN THE GENERAL MODEL ALONE on:");
    for (const auto &w : worse) std::printf(" [%s]", w.c_str());
    std::printf("\n");
    std::exit(1);
  }
  std::printf("\nno set is heard worse than with the general model alone\n");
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
  if (part.empty() || part == "speech") speech(here, voices);
  if (part.empty() || part == "session") session(here, voices);
  if (part.empty() || part == "speakers") speakers(here, voices);
  return 0;
}

// Two-voice conversations: the interviewer and the user take turns (four turns, 0.5–0.9 s apart),
// and the user's voice sample is their sound check. `pairs` gives (user, interviewer) and whether the
// conversation is held back; the figures come per part.
struct SplitTally {
  std::size_t turns = 0, right = 0, conversations = 0, all_right = 0;
  void print(const char *what) const {
    std::printf("  %-44s %4zu / %-4zu = %5.1f%%   conversations all right %zu / %zu\n", what, right, turns,
                100.0 * static_cast<double>(right) / static_cast<double>(std::max<std::size_t>(turns, 1)), all_right,
                conversations);
  }
};

std::array<SplitTally, 2> conversations(const fs::path &voices, const std::vector<std::tuple<std::string, std::string, bool>> &pairs) {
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
  std::array<SplitTally, 2> out;
  std::size_t seed = 0;
  double two_voices = std::getenv("TWO_VOICES") ? std::stod(std::getenv("TWO_VOICES")) : kTwoVoicesThreshold;
  for (const auto &[user, interviewer, held] : pairs) {
    if (!fs::exists(sample_wav(user))) continue;
    auto sample = voice_stats(load(sample_wav(user)).samples);
    if (!sample) continue;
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
    if (!std::all_of(parts.begin(), parts.end(), [](const fs::path &p) { return fs::exists(p); })) continue;
    auto &tally = out[held];
    ++tally.conversations;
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
      tally.right += ok;
      ++tally.turns;
      every = every && ok;
    }
    tally.all_right += every;
    if (std::getenv("VERBOSE") && !every) std::printf("    wrong: user %s, interviewer %s\n", user.c_str(), interviewer.c_str());
  }
  return out;
}

// Every ordered pair of a mixed cast of real and synthetic voices, and every ordered pair of voices made
// by one synthesiser (espeak-ng's variants, flite's voices, festival's voices), where only pitch and the
// synthesiser's settings differ. Held back from tuning: every third unordered pair of each list.
void speakers(const fs::path &here, const fs::path &voices) {
  (void)here;
  auto ordered_pairs = [](const std::vector<std::string> &cast) {
    std::vector<std::tuple<std::string, std::string, bool>> pairs;
    std::size_t n = 0;
    for (std::size_t a = 0; a < cast.size(); ++a)
      for (std::size_t b = a + 1; b < cast.size(); ++b, ++n) {
        pairs.emplace_back(cast[a], cast[b], held_back(n));
        pairs.emplace_back(cast[b], cast[a], held_back(n));
      }
    return pairs;
  };
  auto mixed = conversations(voices, ordered_pairs({"flite-slt", "festival-slt-hts", "flite-rms", "flite-awb",
                                                   "espeak-en-us", "espeak-en-us+m3", "espeak-en-us+f3", "flite-kal16",
                                                   "festival-kal", "festival-ked", "librivox"}));
  std::vector<std::tuple<std::string, std::string, bool>> same;
  for (const auto &group : std::vector<std::vector<std::string>>{
           {"espeak-en-us", "espeak-en-us+m3", "espeak-en-us+f3", "espeak-en-gb+m2", "espeak-en-us+m1", "espeak-en-us+f2"},
           {"flite-slt", "flite-rms", "flite-awb", "flite-kal16"},
           {"festival-kal", "festival-ked", "festival-slt-hts"}}) {
    auto pairs = ordered_pairs(group);
    same.insert(same.end(), pairs.begin(), pairs.end());
  }
  auto one_synth = conversations(voices, same);
  std::printf("\nSpeaker split with a voice sample (conversations of 4 turns): turns given the right speaker\n");
  mixed[0].print("mixed cast of 11 voices, tuning part");
  mixed[1].print("mixed cast of 11 voices, held-back part");
  one_synth[0].print("voices of one synthesiser, tuning part");
  one_synth[1].print("voices of one synthesiser, held-back part");
}

// Figures of the service's hearing and seeing: word error rate and real-time factor of the speech
// recognition, character accuracy and time of the OCR on rendered coding problems, and the accuracy
// of the speaker split on clips mixed from two voices. Run through bench/hearing/run.sh.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "hearing/audio.h"
#include "hearing/recogniser.h"
#include "hearing/speaker.h"
#include "bench_text.h"
#include "hearing_media.h"
#include "seeing/ocr.h"

using namespace tv::hearing;
using namespace tvtest;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using bench::cpu_now;
using bench::edit_distance;
using bench::words_of;
double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Characters with every run of white space made one space (layout is not what OCR is judged on).
std::vector<char> chars_of(const std::string &text) {
  std::vector<char> out;
  for (char c : text) {
    bool space = std::isspace(static_cast<unsigned char>(c));
    if (space && (out.empty() || out.back() == ' ')) continue;
    out.push_back(space ? ' ' : c);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

Pcm16k load(const fs::path &wav) { return std::get<Pcm16k>(decode_audio(read_file(wav))); }

struct SpeechSet {
  std::string name;
  std::vector<std::pair<fs::path, std::string>> clips;  // WAV, what was said
};

void speech(const std::vector<SpeechSet> &sets) {
  Recogniser recogniser;
  std::printf("\nSpeech recognition (PocketSphinx en-us, one thread)\n");
  std::printf("  %-34s %6s %8s %8s %9s %8s\n", "set", "clips", "words", "WER", "RTF wall", "RTF cpu");
  for (const auto &set : sets) {
    std::size_t errors = 0, words = 0;
    double audio = 0, spent = 0, cpu = 0;
    for (const auto &[wav, said] : set.clips) {
      auto pcm = load(wav);
      auto t = Clock::now();
      double c = cpu_now();
      std::string heard = recogniser.recognise(pcm.samples);
      cpu += cpu_now() - c;
      spent += since(t);
      audio += pcm.seconds();
      auto ref = words_of(said);
      errors += edit_distance(ref, words_of(heard));
      words += ref.size();
      if (std::getenv("VERBOSE")) std::printf("    %s | %s\n", said.c_str(), heard.c_str());
    }
    std::printf("  %-34s %6zu %8zu %7.1f%% %9.2f %8.2f\n", set.name.c_str(), set.clips.size(), words,
                100.0 * errors / std::max<std::size_t>(words, 1), spent / audio, cpu / audio);
  }
}

void ocr(const fs::path &problems) {
  tv::seeing::Reader reader;
  std::printf("\nOCR (Tesseract eng, single block, 2x upscale; OMP_THREAD_LIMIT=%s)\n",
              std::getenv("OMP_THREAD_LIMIT") ? std::getenv("OMP_THREAD_LIMIT") : "unset");
  std::printf("  %-28s %-6s %8s %8s %8s %8s\n", "problem", "theme", "chars", "accuracy", "wall s", "cpu s");
  std::size_t all_errors = 0, all_chars = 0;
  double all_time = 0, all_cpu = 0;
  int n = 0;
  std::vector<fs::path> files;
  for (const auto &e : fs::directory_iterator(problems)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const auto &file : files) {
    std::string text = read_file(file);
    for (bool dark : {false, true}) {
      std::string png = render_text_png(text, dark, 14);
      auto t = Clock::now();
      double c = cpu_now();
      auto read = reader.read_picture(png);
      double cpu = cpu_now() - c;
      double spent = since(t);
      all_cpu += cpu;
      std::string seen = std::holds_alternative<std::string>(read) ? std::get<std::string>(read) : "";
      auto ref = chars_of(text);
      std::size_t errors = edit_distance(ref, chars_of(seen));
      all_errors += errors;
      all_chars += ref.size();
      all_time += spent;
      ++n;
      std::printf("  %-28s %-6s %8zu %7.1f%% %8.2f %8.2f\n", file.stem().c_str(), dark ? "dark" : "light",
                  ref.size(), 100.0 * (1.0 - double(errors) / ref.size()), spent, cpu);
    }
  }
  std::printf("  %-28s %-6s %8zu %7.1f%% %8.2f %8.2f (mean)\n", "all", "", all_chars,
              100.0 * (1.0 - double(all_errors) / all_chars), all_time / n, all_cpu / n);
}

struct Voice {
  std::string name;
  fs::path sample;             // the voice sample (the sound check's recording)
  std::vector<fs::path> says;  // other things this voice says
};

void speakers(const std::vector<Voice> &voices) {
  std::printf("\nSpeaker split (voice sample vs clips mixed from two voices, 0.7 s apart; threshold %.2f)\n",
              kSameSpeakerThreshold);
  // Every ordered pair: the user's voice with its sample, the interviewer's another voice.
  std::size_t clips = 0, clips_right = 0, runs = 0, runs_right = 0, solo = 0, solo_right = 0;
  std::vector<std::pair<double, bool>> distances;  // for the threshold curve: distance, same speaker
  for (const auto &user : voices) {
    auto sample = *voice_stats(load(user.sample).samples);
    for (const auto &interviewer : voices) {
      if (&interviewer == &user) continue;
      for (std::size_t i = 0; i < std::min(user.says.size(), interviewer.says.size()); ++i) {
        bool user_first = i % 2 == 1;
        auto a = user_first ? user.says[i] : interviewer.says[i];
        auto b = user_first ? interviewer.says[i] : user.says[i];
        auto clip = std::get<Pcm16k>(decode_audio(join_with_silence({a, b}, 0.7))).samples;
        auto got = speaker_runs(clip, sample);
        bool right = got.size() == 2 && got[0].user == user_first && got[1].user == !user_first;
        clips_right += right;
        ++clips;
        // Each expected run counts as right when the run covering its middle has its speaker.
        double boundary = static_cast<double>(load(a).samples.size()) + 0.35 * kRate;
        for (int part = 0; part < 2; ++part) {
          double middle = part == 0 ? boundary / 2 : (boundary + clip.size()) / 2;
          bool expect_user = (part == 0) == user_first;
          ++runs;
          for (const auto &r : got)
            if (r.span.begin <= middle && middle < r.span.end) runs_right += r.user == expect_user;
        }
      }
      distances.emplace_back(voice_distance(sample, *voice_stats(load(interviewer.says[0]).samples)), false);
    }
    for (const auto &own : user.says) {
      auto got = speaker_runs(load(own).samples, sample);
      ++solo;
      solo_right += got.size() == 1 && got[0].user;
      distances.emplace_back(voice_distance(sample, *voice_stats(load(own).samples)), true);
    }
  }
  std::printf("  two-voice clips split right (both runs, in order): %zu / %zu = %.1f%%\n", clips_right, clips,
              100.0 * clips_right / clips);
  std::printf("  runs given the right speaker:                      %zu / %zu = %.1f%%\n", runs_right, runs,
              100.0 * runs_right / runs);
  std::printf("  user-only clips kept whole as the user:            %zu / %zu = %.1f%%\n", solo_right, solo,
              100.0 * solo_right / solo);
  std::printf("  per-threshold accuracy of single same/other decisions:\n");
  for (double t : {0.3, 0.5, 0.7, 1.0, 1.5, 2.0}) {
    std::size_t ok = 0;
    for (auto [d, same] : distances) ok += (d < t) == same;
    std::printf("    %.1f: %.1f%%\n", t, 100.0 * ok / distances.size());
  }
}
}  // namespace

int main(int argc, char **argv) {
  fs::path here = argc > 1 ? fs::path(argv[1]) : fs::path("bench/hearing");
  const fs::path testdata = "/usr/share/pocketsphinx/test/data";

  SpeechSet questions{"espeak-ng interview questions", {}};
  {
    std::ifstream list(here / "questions" / "questions.txt");
    std::string line;
    for (int n = 1; std::getline(list, line); ++n) {
      char name[16];
      std::snprintf(name, sizeof name, "%02d.wav", n);
      questions.clips.emplace_back(here / "questions" / name, line);
    }
  }
  SpeechSet librivox{"LibriVox read speech (testdata)", {}};
  {
    std::ifstream list(testdata / "librivox" / "transcription");
    std::string line;
    while (std::getline(list, line)) {
      auto open = line.rfind('('), close = line.rfind(')');
      std::string id = line.substr(open + 1, close - open - 1);
      std::string said = line.substr(0, open);
      for (const char *tag : {"<s>", "</s>"})
        if (auto at = said.find(tag); at != std::string::npos) said.erase(at, std::string(tag).size());
      librivox.clips.emplace_back(testdata / "librivox" / (id + ".wav"), said);
    }
  }
  // An optional second argument picks one part: speech, ocr or speakers.
  std::string only = argc > 2 ? argv[2] : "";
  if (only.empty() || only == "speech") speech({questions, librivox});
  if (only.empty() || only == "ocr") ocr(here / "problems");
  if (!only.empty() && only != "speakers") return 0;

  const std::string lv = "librivox/sense_and_sensibility_01_austen_64kb-0";
  auto es = [](const std::string &voice) {
    return Voice{voice,
                 espeak_wav(voice, "I have worked as a software engineer for six years, mostly on payment systems "
                                   "and the services around them."),
                 {espeak_wav(voice, "What is the difference between a process and a thread"),
                  espeak_wav(voice, "I would start by measuring where the time goes"),
                  espeak_wav(voice, "Tell me about a project you are proud of")}};
  };
  std::vector<Voice> voices = {
      {"LibriVox reader", testdata_wav(lv + "870.wav"),
       {testdata_wav(lv + "880.wav"), testdata_wav(lv + "930.wav"), testdata_wav(lv + "890.wav")}},
      {"an4 speaker", testdata_wav("numbers.raw"), {testdata_wav("goforward.raw"), testdata_wav("something.raw")}},
      es("en-us+m3"),
      es("en-us+f3"),
      es("en-gb+m2"),
  };
  speakers(voices);
  return 0;
}

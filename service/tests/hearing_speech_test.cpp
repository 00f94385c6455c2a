// The built-in recogniser's language models (the interview model, the session's own model, the ARPA
// files they are written as), its independence from earlier clips, and the speaker split of two
// voices of the same timbre.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

#include "hearing/audio.h"
#include "hearing/language_model.h"
#include "hearing/recogniser.h"
#include "hearing/speaker.h"
#include "hearing_media.h"

using namespace tv::hearing;
using namespace tvtest;

namespace {

Pcm16k decoded(const std::string &bytes) {
  auto d = decode_audio(bytes);
  if (auto *f = std::get_if<AudioFailure>(&d)) ADD_FAILURE() << f->status << " " << f->detail;
  return std::get_if<Pcm16k>(&d) ? std::get<Pcm16k>(d) : Pcm16k{};
}

// A back-off model read from ARPA text, scored as a decoder scores it.
struct Arpa {
  std::map<std::string, std::pair<double, double>> grams;  // "w1 w2" → log10 p, log10 back-off
  std::vector<std::string> unigrams;
  int order = 0;

  explicit Arpa(const std::string &text) {
    std::istringstream in(text);
    int n = 0;
    for (std::string line; std::getline(in, line);) {
      if (line.size() > 2 && line[0] == '\\' && std::isdigit(static_cast<unsigned char>(line[1]))) {
        n = line[1] - '0';
        order = std::max(order, n);
        continue;
      }
      if (n == 0 || line.empty() || line[0] == '\\') continue;
      std::istringstream fields(line);
      double p = 0, bow = 0;
      fields >> p;
      std::vector<std::string> words(static_cast<std::size_t>(n));
      for (auto &w : words) fields >> w;
      if (!(fields >> bow)) bow = 0;
      std::string key;
      for (const auto &w : words) key += (key.empty() ? "" : " ") + w;
      grams[key] = {p, bow};
      if (n == 1) unigrams.push_back(key);
    }
  }
  // log10 P(word | history), history oldest first.
  double score(std::vector<std::string> history, const std::string &word) const {
    while (history.size() >= static_cast<std::size_t>(order)) history.erase(history.begin());
    std::string key;
    for (const auto &h : history) key += h + " ";
    if (auto it = grams.find(key + word); it != grams.end()) return it->second.first;
    if (history.empty()) return -99;
    double bow = 0;
    if (auto it = grams.find(key.substr(0, key.size() - 1)); it != grams.end()) bow = it->second.second;
    history.erase(history.begin());
    return bow + score(history, word);
  }
};

}  // namespace

// Whatever the history, the model's probabilities over its vocabulary add up to one: the smoothing
// and the back-off weights agree, seen and unseen histories alike, and listed words nobody used
// still get a little.
TEST(HearingLanguageModel, ArpaProbabilitiesSumToOneAfterEveryHistory) {
  std::vector<std::string> sentences = {"tell me about yourself", "tell me about a project you are proud of",
                                        "what is the difference between a process and a thread",
                                        "tell me about a time you failed", "what is a thread pool",
                                        "how would you design a url shortener"};
  Arpa lm(arpa_from_sentences(sentences, 3, {"kubernetes", "postgresql"}));
  ASSERT_EQ(lm.order, 3);
  std::vector<std::vector<std::string>> histories = {
      {"<s>"}, {"<s>", "tell"}, {"tell", "me"}, {"me", "about"}, {"a", "thread"}, {"about", "kubernetes"},
      {"proud", "of"}, {"<s>", "how"}, {"design", "a"}};
  for (const auto &h : histories) {
    double total = 0;
    for (const auto &w : lm.unigrams)
      if (w != "<s>") total += std::pow(10.0, lm.score(h, w));
    EXPECT_NEAR(total, 1.0, 1e-3) << h[0] << " " << h[1];
  }
  EXPECT_GT(lm.score({"<s>"}, "kubernetes"), -10);
  // What the sentences say most is what the model expects most.
  EXPECT_GT(lm.score({"tell", "me"}, "about"), lm.score({"tell", "me"}, "thread"));
  EXPECT_GT(lm.score({"a", "process"}, "and"), lm.score({"a", "process"}, "pool"));
}

TEST(HearingLanguageModel, CvTextBecomesSpokenSentencesOfKnownWords) {
  auto known = [](const std::string &w) { return w != "zyxcorp"; };
  struct Case {
    std::string text;
    std::vector<std::string> sentences;
  } cases[] = {
      {"• Led the migration to C++ and Node.js in 2019; cut costs by 30%.",
       {"led the migration to c plus plus and node js in twenty nineteen", "cut costs by thirty percent"}},
      {"Senior engineer at ZyxCorp, Hamburg\nBuilt CI/CD pipelines (GitHub Actions)",
       {"senior engineer at", "hamburg", "built ci cd pipelines", "github actions"}},
      {"Used C# and .NET for 12 services, 2 000 000 users", {"used c sharp and dot net for twelve services two", "users"}},
      {"k8s, s3 and 'quoted' words", {"and quoted words"}},
      {"", {}},
  };
  for (const auto &c : cases) EXPECT_EQ(spoken_sentences(c.text, known), c.sentences) << c.text;

  EXPECT_EQ(number_words(7), "seven");
  EXPECT_EQ(number_words(45), "forty five");
  EXPECT_EQ(number_words(120), "one hundred twenty");
  EXPECT_EQ(number_words(1990), "nineteen ninety");
  EXPECT_EQ(number_words(2005), "two thousand five");
  EXPECT_EQ(number_words(2024), "twenty twenty four");
  EXPECT_EQ(number_words(1905), "nineteen oh five");
  EXPECT_EQ(number_words(5000), "five thousand");
  EXPECT_EQ(number_words(10000), "");

  // The key follows the texts: the same texts give the same key, changed texts another one.
  auto a = session_language({"Built the Kafka pipeline."}, known);
  auto b = session_language({"Built the Kafka pipeline."}, known);
  auto c = session_language({"Built the Kafka pipelines."}, known);
  EXPECT_EQ(a.key, b.key);
  EXPECT_NE(a.key, c.key);
  EXPECT_TRUE(session_language({"zyxcorp", ""}, known).key.empty());
}

// The same clip gives the same words whatever came before it: silence, other speech, loud noise.
TEST(HearingRecognise, SameClipSameWordsWhateverCameBefore) {
  Recogniser recogniser;
  auto a = decoded(read_file(testdata_wav("goforward.raw"))).samples;
  auto other = decoded(read_file(testdata_wav("librivox/sense_and_sensibility_01_austen_64kb-0880.wav"))).samples;
  std::vector<std::int16_t> noise(kRate * 3);
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::int16_t>((i * 2654435761u >> 7) % 16000) - 8000;
  std::vector<std::int16_t> quiet(kRate * 2, 0);
  const std::string first = recogniser.recognise(a);
  EXPECT_EQ(first, "go forward ten meters");
  for (const auto *before : {&quiet, &other, &noise, &quiet}) {
    recogniser.recognise(*before);
    EXPECT_EQ(recogniser.recognise(a), first);
  }
}

// Technical interview words are in the recogniser's vocabulary and its interview model expects them.
// espeak-ng's robotic voice loses words now and then (see bench/hearing): two of three must be heard.
TEST(HearingRecognise, HearsTechnicalInterviewWords) {
  Recogniser recogniser;
  struct Case {
    std::string said, keyword;
  } cases[] = {
      {"Why would you pick PostgreSQL over MongoDB for a new project", "postgresql"},
      {"Explain what happens when a Kubernetes pod runs out of memory", "kubernetes"},
      {"What are the trade offs between microservices and a monolith", "microservices"},
  };
  int found = 0;
  std::string all;
  for (const auto &c : cases) {
    std::string heard = recogniser.recognise(decoded(read_file(espeak_wav("en-us", c.said))).samples);
    found += heard.find(c.keyword) != std::string::npos;
    all += c.said + " → " + heard + "\n";
  }
  EXPECT_GE(found, 2) << all;
}

// A session's CV teaches the recogniser its words: a company name outside the general vocabulary is
// heard with the session's model, and the model follows the CV when it changes.
TEST(HearingRecognise, SessionModelBringsTheCvsWords) {
  Recogniser recogniser;
  auto known = [&](const std::string &w) { return recogniser.knows(w); };
  const std::string cv =
      "Halvorsen Payments, Berlin. Software Engineer. Wrote the settlement service in Java, reconciling card "
      "payments with the ledger. Designed the partitioning of the transactions table at Halvorsen Payments.";
  auto question = decoded(read_file(espeak_wav("en-us", "What did you build at Halvorsen Payments"))).samples;
  auto without = recogniser.recognise(question);
  EXPECT_EQ(without.find("halvorsen"), std::string::npos) << without;
  auto session = session_language({cv}, known);
  ASSERT_FALSE(session.key.empty());
  auto with = recogniser.recognise(question, &session);
  EXPECT_NE(with.find("halvorsen"), std::string::npos) << with;
  // Back to no session, then another session: each clip is heard with its own model.
  EXPECT_EQ(recogniser.recognise(question), without);
  auto other = session_language({"Maintained Django dashboards for shipping customers."}, known);
  EXPECT_EQ(recogniser.recognise(question, &other).find("halvorsen"), std::string::npos);
  EXPECT_EQ(recogniser.recognise(question, &session), with);
}

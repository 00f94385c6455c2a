/*
 * Builds an ARPA back-off language model of order 1 to 3 from sentences with interpolated
 * Kneser–Ney smoothing at a fixed discount, and turns free text into sentences of words a
 * recogniser can say. spoken_sentences lowercases the text and rewrites spellings that are said
 * differently. It spells out numbers through number_words and cuts a sentence at punctuation and
 * at every word `known` rejects. session_language gathers these sentences from several texts and
 * gives them a hex key, which changes whenever the kept sentences change.
 */
#include "hearing/language_model.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <unordered_map>

namespace tv::hearing {

namespace {

constexpr double kDiscount = 0.75;
using Gram = std::vector<int>;

struct Vocabulary {
  std::vector<std::string> words;
  std::unordered_map<std::string, int> ids;
  // Returns the word's existing id, or appends it, so `words[id]` always maps an id back to its
  // word; "<s>" gets 0 and "</s>" gets 1.
  int id(const std::string &w) {
    auto [it, added] = ids.emplace(w, static_cast<int>(words.size()));
    if (added) words.push_back(w);
    return it->second;
  }
};

std::vector<std::string> split_words(const std::string &s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::string log10_text(double p) {
  char buf[32];
  // A zero probability is written as -99, the log value the output also uses for <s>.
  std::snprintf(buf, sizeof buf, "%.6f", p > 0 ? std::log10(p) : -99.0);
  return buf;
}

}  // namespace

std::string arpa_from_sentences(const std::vector<std::string> &sentences, int order,
                                const std::vector<std::string> &vocabulary) {
  order = std::clamp(order, 1, 3);
  Vocabulary vocab;
  const int bos = vocab.id("<s>"), eos = vocab.id("</s>");
  // raw[n - 1]: how often each n-gram occurs.
  std::vector<std::map<Gram, double>> raw(order);
  for (const auto &sentence : sentences) {
    auto words = split_words(sentence);
    if (words.empty()) continue;
    Gram ids{bos};
    for (const auto &w : words) ids.push_back(vocab.id(w));
    ids.push_back(eos);
    for (int n = 1; n <= order; ++n)
      for (std::size_t i = 0; i + n <= ids.size(); ++i) {
        Gram g(ids.begin() + static_cast<long>(i), ids.begin() + static_cast<long>(i + n));
        // Only n-grams after <s> are counted, never <s> as a unigram of its own.
        if (n == 1 && g[0] == bos) continue;  // <s> is never predicted
        raw[n - 1][g] += 1;
      }
  }
  // Listed words are added after counting, so they get ids but no counts; the leftover unigram
  // mass is given to them further down.
  for (const auto &w : vocabulary) vocab.id(w);

  // Kneser–Ney: below the top order an n-gram counts the distinct words seen before it, except at
  // the start of a sentence, where nothing comes before and the plain count stands.
  std::vector<std::map<Gram, double>> count(order);
  count[order - 1] = raw[order - 1];
  for (int n = order - 1; n >= 1; --n) {
    for (const auto &[g, c] : raw[n - 1])
      if (g[0] == bos) count[n - 1][g] = c;
    // Each distinct higher n-gram adds one to its suffix: if "a b" and "c b" are seen, "b" counts
    // 2 however often each occurs.
    for (const auto &[g, c] : raw[n]) count[n - 1][Gram(g.begin() + 1, g.end())] += 1;
  }

  // Per history: the total count and the number of distinct words after it.
  std::vector<std::map<Gram, std::pair<double, double>>> history(order);
  for (int n = 1; n <= order; ++n)
    for (const auto &[g, c] : count[n - 1]) {
      // The history is the n-gram without its last word: `first` sums its counts, `second` counts
      // the distinct words that follow it.
      auto &h = history[n - 1][Gram(g.begin(), g.end() - 1)];
      h.first += c;
      h.second += 1;
    }
  // The mass the discount frees from a history: total 4 over 2 distinct words gives 0.75·2/4 =
  // 0.375. An unseen history passes all its weight (1) to the lower order.
  auto gamma = [&](int n, const Gram &h) {
    auto it = history[n - 1].find(h);
    if (it == history[n - 1].end() || it->second.first <= 0) return 1.0;
    return kDiscount * it->second.second / it->second.first;
  };

  // Interpolated probabilities of every listed n-gram, lowest order first.
  const double uniform = 1.0 / std::max<std::size_t>(1, vocab.words.size() - 1);
  std::vector<std::map<Gram, double>> prob(order);
  for (int n = 1; n <= order; ++n)
    for (const auto &[g, c] : count[n - 1]) {
      Gram h(g.begin(), g.end() - 1);
      // Every counted n-gram's suffix was itself counted one order lower, so at() finds its
      // probability.
      double lower = n == 1 ? uniform : prob[n - 2].at(Gram(g.begin() + 1, g.end()));
      // The count minus the discount, plus the history's freed mass spread by the lower order. For
      // c = 3, total 4, gamma 0.375 and lower 0.2, this gives 2.25/4 + 0.075 = 0.6375.
      prob[n - 1][g] = std::max(c - kDiscount, 0.0) / history[n - 1].at(h).first + gamma(n, h) * lower;
    }
  // Words of the vocabulary that no sentence used: the unigram's leftover mass.
  for (int id = 0; id < static_cast<int>(vocab.words.size()); ++id)
    if (id != bos && !prob[0].contains(Gram{id})) prob[0][Gram{id}] = gamma(1, {}) * uniform;

  std::ostringstream out;
  out << "\\data\\\n";
  // <s> is written by hand before the listed unigrams, so it is added to their count.
  out << "ngram 1=" << prob[0].size() + 1 << "\n";  // + <s>
  for (int n = 2; n <= order; ++n) out << "ngram " << n << "=" << prob[n - 1].size() << "\n";
  auto name = [&](const Gram &g) {
    std::string s;
    for (int id : g) s += (s.empty() ? "" : " ") + vocab.words[static_cast<std::size_t>(id)];
    return s;
  };
  for (int n = 1; n <= order; ++n) {
    out << "\n\\" << n << "-grams:\n";
    // <s> is never predicted, so its probability is written as -99; it still carries a back-off
    // weight for the bigrams that follow it.
    if (n == 1) out << "-99.000000 <s>\t" << (order > 1 ? log10_text(gamma(2, {bos})) : "") << "\n";
    for (const auto &[g, p] : prob[n - 1]) {
      out << log10_text(p) << " " << name(g);
      // Back-off weights are written only below the top order, where a longer history can fall
      // back to this n-gram.
      if (n < order) out << "\t" << log10_text(gamma(n + 1, g));
      out << "\n";
    }
  }
  out << "\n\\end\\\n";
  return out.str();
}

// Returns an empty string above 9999, which spoken_sentences treats as unsayable.
std::string number_words(unsigned n) {
  static const char *ones[] = {"zero",    "one",     "two",       "three",    "four",     "five",    "six",
                               "seven",   "eight",   "nine",      "ten",      "eleven",   "twelve",  "thirteen",
                               "fourteen", "fifteen", "sixteen",  "seventeen", "eighteen", "nineteen"};
  static const char *tens[] = {"", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"};
  auto below_100 = [&](unsigned v) -> std::string {
    if (v < 20) return ones[v];
    return std::string(tens[v / 10]) + (v % 10 ? std::string(" ") + ones[v % 10] : "");
  };
  auto below_1000 = [&](unsigned v) -> std::string {
    if (v < 100) return below_100(v);
    return std::string(ones[v / 100]) + " hundred" + (v % 100 ? " " + below_100(v % 100) : "");
  };
  if (n > 9999) return {};
  if (n < 1000) return below_1000(n);
  // Years as people say them: 1990 "nineteen ninety", 2024 "twenty twenty four", 2005 "two thousand five".
  if (n >= 1100 && n < 2100 && !(n >= 2000 && n < 2010) && n % 1000 >= 10) {
    unsigned hi = n / 100, lo = n % 100;
    // 1905 gives "nineteen oh five" and 1900 "nineteen hundred"; 2001 falls outside this case and
    // gives "two thousand one".
    return below_100(hi) + " " + (lo == 0 ? std::string("hundred") : lo < 10 ? "oh " + below_100(lo) : below_100(lo));
  }
  return std::string(ones[n / 1000]) + " thousand" + (n % 1000 ? " " + below_1000(n % 1000) : "");
}

std::vector<std::string> spoken_sentences(std::string_view text, const std::function<bool(const std::string &)> &known) {
  // Spellings that are said differently from how they are written, matched without regard to case.
  static const std::vector<std::pair<std::string, std::string>> said = {
      {"c++", " c plus plus "}, {"c#", " c sharp "}, {"f#", " f sharp "}, {".net", " dot net "},
      {"node.js", " node js "}, {"next.js", " next js "}, {"vue.js", " vue js "}, {"ci/cd", " ci cd "},
      {"&", " and "}, {"%", " percent "}, {"+", " plus "}};
  std::string lower;
  lower.reserve(text.size());
  for (char c : text) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  // The search resumes after the replacement, so the "+" left behind by "c++" is not matched
  // again. "c++" comes before "+" in the list for the same reason. The padding spaces make each
  // replacement split into separate words.
  for (const auto &[from, to] : said)
    for (std::size_t at = 0; (at = lower.find(from, at)) != std::string::npos; at += to.size())
      lower.replace(at, from.size(), to);

  std::vector<std::string> out;
  std::string sentence;
  auto cut = [&] {
    if (!sentence.empty()) out.push_back(sentence);
    sentence.clear();
  };
  auto add = [&](const std::string &w) {
    // An unknown word is dropped and ends the sentence, so the words before and after it become
    // separate sentences.
    if (!known(w)) return cut();
    sentence += (sentence.empty() ? "" : " ") + w;
  };
  std::string word;
  auto flush = [&] {
    if (word.empty()) return;
    // An apostrophe at either end is a quotation mark, not part of the word.
    while (!word.empty() && word.front() == '\'') word.erase(word.begin());
    while (!word.empty() && word.back() == '\'') word.pop_back();
    if (word.empty()) return;
    if (std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      // "000" of "2 000 000" or a zero-led code is not a number anyone says as written.
      bool sayable = word.size() <= 4 && (word.size() == 1 || word[0] != '0');
      std::string spoken = sayable ? number_words(static_cast<unsigned>(std::stoul(word))) : "";
      if (spoken.empty()) cut();
      std::istringstream in(spoken);
      for (std::string w; in >> w;) add(w);
    } else if (std::all_of(word.begin(), word.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '\''; })) {
      add(word);
    } else {
      cut();  // mixed letters and digits ("s3", "k8s"): not a word the recogniser can say
    }
    word.clear();
  };
  for (char c : lower) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '\'') {
      word.push_back(c);
    } else {
      flush();
      // These characters and any non-ASCII byte end a sentence; spaces, commas, hyphens and other
      // marks only end a word.
      if (c == '.' || c == '?' || c == '!' || c == ';' || c == ':' || c == '\n' || c == '(' || c == ')' ||
          c == '|' || c == '*' || c == '\t' || static_cast<unsigned char>(c) >= 0x80)
        cut();
    }
  }
  flush();
  cut();
  return out;
}

SessionLanguage session_language(const std::vector<std::string_view> &texts,
                                 const std::function<bool(const std::string &)> &known) {
  SessionLanguage out;
  std::uint64_t digest = 1469598103934665603ull;  // FNV-1a over the sentences kept
  for (auto text : texts)
    for (auto &s : spoken_sentences(text, known)) {
      // Each sentence is hashed with a newline after it, so "a b" then "c" and "a" then "b c" give
      // different digests.
      for (unsigned char c : s + "\n") digest = (digest ^ c) * 1099511628211ull;
      out.sentences.push_back(std::move(s));
    }
  // Text with no sayable sentence leaves the key empty.
  if (out.sentences.empty()) return out;
  char key[17];
  std::snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(digest));
  out.key = key;
  return out;
}

}  // namespace tv::hearing

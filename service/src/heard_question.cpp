#include "heard_question.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <set>

#include "question_catalogue.h"
#include "question_detection.h"
#include "text_util.h"

namespace tv {

namespace {

using hearing::Phones;
using hearing::PronouncingDictionary;

// Words too common to start or end a run that is put right: "the team" is never a misheard name.
const std::set<std::string> &function_words() {
  static const std::set<std::string> s = {
      "a", "an", "the", "and", "or", "but", "of", "to", "in", "on", "at", "for", "with", "by", "from", "is", "are",
      "was", "were", "be", "i", "you", "your", "we", "our", "it", "that", "this", "what", "how", "why", "when",
      "where", "who", "which", "do", "did", "does", "have", "has", "had", "can", "could", "would", "will", "me",
      "my", "so", "um", "uh", "okay", "ok", "right", "yeah", "about", "as", "if", "not", "no", "yes", "there",
      "they", "them", "he", "she", "his", "her", "us", "any", "some", "all", "just", "like", "up", "out"};
  return s;
}

// Words as the recogniser gives them, and as written for the answer ("what's" stays one word).
std::vector<std::string> spoken_words(std::string_view text) {
  std::vector<std::string> out;
  std::string cur;
  auto flush = [&] {
    while (!cur.empty() && cur.back() == '\'') cur.pop_back();
    if (!cur.empty()) out.push_back(cur);
    cur.clear();
  };
  for (char c : text) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  static_cast<unsigned char>(c) >= 0x80 || (c == '\'' && !cur.empty()) || (c == '-' && !cur.empty());
    if (letter) cur.push_back(c);
    else flush();
  }
  flush();
  return out;
}

std::string joined(const std::vector<std::string> &w, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t k = from; k < to; ++k) out += (k > from ? " " : "") + w[k];
  return out;
}

std::string lower(std::string s) {
  for (auto &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

struct Entry {
  std::vector<std::string> words;        // as written in the catalogue
  std::vector<std::string> lower_words;  // lower case
  std::vector<Phones> word_phones;
  Phones phones;
};

const std::vector<Entry> &catalogue_entries(const PronouncingDictionary &dictionary) {
  // The shared dictionary is the only one used outside tests; another is computed afresh.
  static const PronouncingDictionary *cached_for = nullptr;
  static std::vector<Entry> cached;
  static std::vector<Entry> fresh;
  auto build = [&](std::vector<Entry> &out) {
    out.clear();
    for (const auto &q : question_catalogue()) {
      Entry e;
      e.words = spoken_words(q);
      for (const auto &w : e.words) {
        e.lower_words.push_back(lower(w));
        e.word_phones.push_back(dictionary.phones(w));
        e.phones.insert(e.phones.end(), e.word_phones.back().begin(), e.word_phones.back().end());
      }
      out.push_back(std::move(e));
    }
  };
  if (&dictionary == &PronouncingDictionary::shared()) {
    static const bool built = (build(cached), cached_for = &dictionary, true);
    (void)built;
    return cached;
  }
  build(fresh);
  return fresh;
}

// Lower-case words with contractions written out: "what's" and "what is" are the same words.
std::string expanded(const std::vector<std::string> &w, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t k = from; k < to; ++k) {
    std::string x = lower(w[k]);
    for (auto [tail, full] : std::initializer_list<std::pair<const char *, const char *>>{
             {"'s", " is"}, {"'re", " are"}, {"'ve", " have"}, {"'d", " would"}, {"'ll", " will"}, {"n't", " not"}, {"'m", " am"}})
      if (x.size() > std::strlen(tail) && x.ends_with(tail)) {
        x = x.substr(0, x.size() - std::strlen(tail)) + full;
        break;
      }
    out += (out.empty() ? "" : " ") + x;
  }
  return out;
}

struct Step {
  std::size_t heard_from, heard_to, meant_from, meant_to;  // a run of heard words taken for a run of meant words
};

// Aligns heard words with a question's words by sound: runs of up to three words on each side may
// stand for each other, and a word of either side may stand alone. Returns the pairs of runs.
std::vector<Step> align(const std::vector<Phones> &heard, const std::vector<Phones> &meant) {
  const std::size_t n = heard.size(), m = meant.size();
  constexpr double inf = std::numeric_limits<double>::infinity();
  std::vector<std::vector<double>> cost(n + 1, std::vector<double>(m + 1, inf));
  std::vector<std::vector<std::pair<int, int>>> from(n + 1, std::vector<std::pair<int, int>>(m + 1, {0, 0}));
  auto run = [](const std::vector<Phones> &w, std::size_t a, std::size_t b) {
    Phones out;
    for (std::size_t k = a; k < b; ++k) out.insert(out.end(), w[k].begin(), w[k].end());
    return out;
  };
  cost[0][0] = 0;
  for (std::size_t i = 0; i <= n; ++i)
    for (std::size_t j = 0; j <= m; ++j) {
      if (cost[i][j] == inf) continue;
      auto relax = [&](std::size_t a, std::size_t b, double c) {
        if (cost[i][j] + c < cost[i + a][j + b]) {
          cost[i + a][j + b] = cost[i][j] + c;
          from[i + a][j + b] = {static_cast<int>(a), static_cast<int>(b)};
        }
      };
      if (i < n) relax(1, 0, static_cast<double>(heard[i].size()));
      if (j < m) relax(0, 1, static_cast<double>(meant[j].size()));
      for (std::size_t a = 1; a <= 4 && i + a <= n; ++a)
        for (std::size_t b = 1; b <= 3 && j + b <= m; ++b)
          relax(a, b, hearing::phone_distance(run(heard, i, i + a), run(meant, j, j + b)));
    }
  std::vector<Step> steps;
  for (std::size_t i = n, j = m; i > 0 || j > 0;) {
    auto [a, b] = from[i][j];
    steps.push_back({i - a, i, j - b, j});
    i -= a;
    j -= b;
  }
  std::reverse(steps.begin(), steps.end());
  return steps;
}

}  // namespace

std::vector<std::string> session_terms(const std::vector<std::string_view> &texts,
                                       const PronouncingDictionary &dictionary) {
  std::set<std::string> seen;
  std::vector<std::string> out;
  for (auto text : texts) {
    for (const auto &line : sentences(text)) {
      auto w = spoken_words(line);
      bool heading = std::none_of(line.begin(), line.end(), [](char c) { return c >= 'a' && c <= 'z'; });
      for (std::size_t k = 0; k < w.size(); ++k) {
        const std::string &word = w[k];
        if (word.size() < 3 || word.find('\'') != std::string::npos) continue;
        std::string l = lower(word);
        bool has_digit = std::any_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
        bool has_letter = std::any_of(word.begin(), word.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
        if (!has_letter) continue;
        bool inner_capital = std::any_of(word.begin() + 1, word.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
        bool capitalised = word[0] >= 'A' && word[0] <= 'Z' && k > 0;
        bool known = dictionary.knows(l);
        bool distinctive = has_digit || (inner_capital && !heading) || (capitalised && !heading) ||
                           (!known && !function_words().contains(l));
        if (!distinctive || dictionary.phones(word).size() < 4) continue;
        if (seen.insert(l).second) out.push_back(word);
      }
    }
  }
  return out;
}

MeantQuestion what_was_meant(std::string_view heard, const std::vector<std::string> &terms,
                             const PronouncingDictionary &dictionary) {
  MeantQuestion result;
  std::vector<std::string> words = spoken_words(heard);
  result.text = std::string(heard);
  if (words.empty()) return result;

  // 1. Runs of words that sound like one of the session's terms.
  struct Term {
    std::string text, low;
    Phones phones;
  };
  std::vector<Term> term_sounds;
  for (const auto &t : terms) term_sounds.push_back({t, lower(t), dictionary.phones(t)});
  std::vector<std::string> repaired;
  for (std::size_t i = 0; i < words.size();) {
    const Term *best = nullptr;
    std::size_t best_len = 0;
    double best_sim = 0;
    bool heard_right = false;
    for (std::size_t len = 3; len >= 1 && !heard_right; --len) {
      if (i + len > words.size()) continue;
      std::string first = lower(words[i]), last = lower(words[i + len - 1]);
      // "news to" may be "NEWS2": a number word said for a term's digit.
      bool number_word = len >= 2 && (last == "to" || last == "too" || last == "for");
      if (function_words().contains(first) || (function_words().contains(last) && !number_word)) continue;
      std::vector<std::string> run(words.begin() + static_cast<std::ptrdiff_t>(i),
                                   words.begin() + static_cast<std::ptrdiff_t>(i + len));
      std::string run_low;
      bool all_known = true;
      for (const auto &w : run) {
        run_low += lower(w);
        all_known = all_known && dictionary.knows(lower(w));
      }
      Phones sound = dictionary.phones_of_words(run);
      for (const auto &t : term_sounds) {
        if (len == 1 && run_low == t.low) {  // already heard right
          heard_right = true;
          break;
        }
        if (number_word && !std::any_of(t.low.begin(), t.low.end(), [](char c) { return c >= '0' && c <= '9'; }))
          continue;
        if (t.phones.size() < 4) continue;
        double ratio = static_cast<double>(sound.size()) / static_cast<double>(t.phones.size());
        if (ratio < 0.75 || ratio > 1.34) continue;
        // One dictionary word is only taken for a term the dictionary does not know, and then only when
        // nearly the same: "sequel" stays a word, "kafca" becomes "Kafka".
        double needed = len >= 2 ? 0.74 : (all_known ? 0.9 : 0.8);
        if (len == 1 && all_known && dictionary.knows(t.low)) continue;
        double sim = hearing::sound_similarity(sound, t.phones);
        if (sim >= needed && sim > best_sim + 1e-9) best = &t, best_len = len, best_sim = sim;
      }
    }
    if (best && !heard_right) {
      repaired.push_back(best->text);
      result.changed = true;
      result.similarity = std::max(result.similarity, best_sim);
      i += best_len;
      continue;
    }
    repaired.push_back(words[i]);
    ++i;
  }

  // 2. The catalogue question the line sounds most like: the whole line, or the line after an opening
  // such as "okay so the next one is", or before a few words said after the question ("... notice
  // period at the moment"). Each word left outside the match costs a little, so that the longest
  // fitting stretch wins over a short question that fits a part of the line.
  std::vector<Phones> heard_phones;
  for (const auto &w : repaired) heard_phones.push_back(dictionary.phones(w));
  const auto &entries = catalogue_entries(dictionary);
  const Entry *best = nullptr;
  std::size_t best_start = 0, best_end = repaired.size();
  double best_sim = 0, best_score = 0;
  constexpr std::size_t kMostTrailingWords = 4;
  constexpr double kCostPerTrailingWord = 0.015;
  for (std::size_t start = 0; start + 2 <= repaired.size() && start <= 8; ++start) {
    for (std::size_t end = repaired.size(); end >= start + 2 && end + kMostTrailingWords >= repaired.size(); --end) {
      Phones stretch;
      for (std::size_t k = start; k < end; ++k)
        stretch.insert(stretch.end(), heard_phones[k].begin(), heard_phones[k].end());
      double penalty = kCostPerTrailingWord * static_cast<double>(repaired.size() - end);
      for (const auto &e : entries) {
        double ratio = static_cast<double>(stretch.size()) / static_cast<double>(std::max<std::size_t>(e.phones.size(), 1));
        if (ratio < 0.7 || ratio > 1.45) continue;
        double sim = hearing::sound_similarity(stretch, e.phones);
        if (sim - penalty > best_score) best = &e, best_start = start, best_end = end, best_sim = sim, best_score = sim - penalty;
      }
    }
  }
  if (best) {
    result.question_similarity = best_sim;
    result.question_coverage = static_cast<double>(best_end - best_start) / static_cast<double>(repaired.size());
  }
  std::vector<std::string> out(repaired.begin(), repaired.begin() + static_cast<std::ptrdiff_t>(best_start));
  bool from_catalogue = false;
  if (best && best_sim >= 0.72) {
    std::vector<Phones> tail(heard_phones.begin() + static_cast<std::ptrdiff_t>(best_start),
                             heard_phones.begin() + static_cast<std::ptrdiff_t>(best_end));
    for (const auto &step : align(tail, best->word_phones)) {
      std::size_t hf = best_start + step.heard_from, ht = best_start + step.heard_to;
      bool both = step.heard_to > step.heard_from && step.meant_to > step.meant_from;
      if (both) {
        std::string said_low, meant_low;
        for (std::size_t k = hf; k < ht; ++k) said_low += lower(repaired[k]);
        for (std::size_t k = step.meant_from; k < step.meant_to; ++k) meant_low += best->lower_words[k];
        // Only the words that differ are compared: "biggest deal" and "biggest success" share a word,
        // and "deal" does not sound like "success".
        std::size_t a0 = hf, a1 = ht, b0 = step.meant_from, b1 = step.meant_to;
        while (a0 < a1 && b0 < b1 && lower(repaired[a0]) == best->lower_words[b0]) ++a0, ++b0;
        while (a0 < a1 && b0 < b1 && lower(repaired[a1 - 1]) == best->lower_words[b1 - 1]) --a1, --b1;
        Phones said(dictionary.phones_of_words({repaired.begin() + static_cast<std::ptrdiff_t>(a0),
                                                repaired.begin() + static_cast<std::ptrdiff_t>(a1)}));
        Phones meant;
        for (std::size_t k = b0; k < b1; ++k)
          meant.insert(meant.end(), best->word_phones[k].begin(), best->word_phones[k].end());
        // Only a run that sounds like the question's words is put right; other words were meant, and
        // so are a contraction and its long form ("what's", "what is").
        if (said_low != meant_low && expanded(repaired, a0, a1) != expanded(best->lower_words, b0, b1) &&
            hearing::sound_similarity(said, meant) >= 0.7) {
          for (std::size_t k = step.meant_from; k < step.meant_to; ++k) out.push_back(best->words[k]);
          from_catalogue = true;
          continue;
        }
      }
      for (std::size_t k = hf; k < ht; ++k) out.push_back(repaired[k]);
    }
    out.insert(out.end(), repaired.begin() + static_cast<std::ptrdiff_t>(best_end), repaired.end());
  } else {
    out = repaired;
  }
  if (from_catalogue) {
    result.changed = true;
    result.similarity = std::max(result.similarity, best_sim);
  }
  if (!result.changed) return result;
  std::string text = joined(out, 0, out.size());
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  std::string trimmed = trim(heard);
  if (!trimmed.empty() && (trimmed.back() == '?' || trimmed.back() == '.')) text += trimmed.back();
  else if (from_catalogue && best && !best->words.empty()) text += "?";
  result.text = text;
  return result;
}

namespace {
// How close a line must sound to a catalogue question to be taken for one however it reads.
constexpr double kSoundsLikeAQuestion = 0.82;
}  // namespace

bool asks_as_heard(std::string_view heard, const MeantQuestion &meant) {
  if (looks_like_question(heard)) return true;
  if (meant.changed && looks_like_question(meant.text)) return true;
  // Most of the line sounds nearly like a question of the catalogue.
  return meant.question_similarity >= kSoundsLikeAQuestion && meant.question_coverage >= 0.4;
}

}  // namespace tv

/*
 * Turns words into sequences of small phone ids and scores how alike two such sequences sound.
 * PronouncingDictionary::shared fills a word-to-phones table once from dictionary files. phones
 * looks a word up and, when that fails, builds its phones from its digits, its capital letters,
 * two known halves or spelling rules. phone_distance aligns two sequences with a weighted edit
 * distance whose costs come from a table built on first use, and sound_similarity scales that
 * distance into 0..1.
 */
#include "hearing/sounds_like.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>

#include "hearing/language_model.h"
#include "hearing/recogniser.h"

namespace tv::hearing {

namespace {

// A phone's id is its index in this list; putting the vowels first lets is_vowel test a single
// bound.
constexpr std::array<std::string_view, 39> kPhoneNames = {
    "AA", "AE", "AH", "AO", "AW", "AY", "EH", "ER", "EY", "IH", "IY", "OW", "OY", "UH", "UW",  // vowels: 0..14
    "B",  "CH", "D",  "DH", "F",  "G",  "HH", "JH", "K",  "L",  "M",  "N",  "NG", "P",  "R",
    "S",  "SH", "T",  "TH", "V",  "W",  "Y",  "Z",  "ZH"};
constexpr std::uint8_t kVowels = 15;

// A linear search; 255 marks a name not in the list, and parse_phones drops such names, so Phones
// never hold 255.
std::uint8_t phone_id(std::string_view name) {
  for (std::size_t i = 0; i < kPhoneNames.size(); ++i)
    if (kPhoneNames[i] == name) return static_cast<std::uint8_t>(i);
  return 255;
}

bool is_vowel(std::uint8_t p) { return p < kVowels; }

// Pairs of consonants a recogniser confuses: voicing, place, nasals, liquids.
double consonant_cost(std::uint8_t a, std::uint8_t b) {
  // Each pair costs 0.45 in either order, and any other consonant pair costs the full 1.0: P
  // against B is 0.45, P against S is 1.0.
  static const std::vector<std::pair<std::string_view, std::string_view>> near = {
      {"P", "B"}, {"T", "D"}, {"K", "G"}, {"F", "V"}, {"S", "Z"}, {"SH", "ZH"}, {"CH", "JH"}, {"TH", "DH"},
      {"M", "N"}, {"N", "NG"}, {"L", "R"}, {"S", "SH"}, {"Z", "ZH"}, {"T", "TH"}, {"D", "DH"}, {"F", "TH"},
      {"CH", "SH"}, {"JH", "ZH"}, {"W", "V"}, {"HH", "F"}, {"Y", "IY"}, {"T", "CH"}, {"D", "JH"}, {"K", "T"},
      {"P", "T"}, {"B", "D"}, {"D", "G"}, {"W", "R"}};
  for (const auto &[x, y] : near) {
    auto px = phone_id(x), py = phone_id(y);
    if ((a == px && b == py) || (a == py && b == px)) return 0.45;
  }
  return 1.0;
}

// Costs are checked in this order: the same phone 0, two vowels 0.45, a vowel against a consonant
// 1.0 (0.5 for the four near pairs below), and two consonants as consonant_cost says.
double substitution_cost_of(std::uint8_t a, std::uint8_t b) {
  if (a == b) return 0;
  if (is_vowel(a) && is_vowel(b)) return 0.45;
  if (is_vowel(a) != is_vowel(b)) {
    // "ER" and "R", "Y" and "IY", "W" and "UW" are nearly the same sound.
    auto pair = [&](std::string_view x, std::string_view y) {
      return (a == phone_id(x) && b == phone_id(y)) || (a == phone_id(y) && b == phone_id(x));
    };
    if (pair("ER", "R") || pair("IY", "Y") || pair("UW", "W") || pair("AH", "L")) return 0.5;
    return 1.0;
  }
  return consonant_cost(a, b);
}

// The cost of inserting or dropping a single phone when two pronunciations are aligned.
double gap_cost_of(std::uint8_t p) {
  if (p == phone_id("HH")) return 0.4;                         // often dropped
  if (p == phone_id("AH") || p == phone_id("IH")) return 0.6;  // unstressed vowels come and go
  return 1.0;
}

// The costs above for every pair of phones, worked out once: alignment asks for them millions of times.
struct CostTable {
  // Indexed by phone id: sub[a][b] holds substitution_cost_of(a, b) and gap[a] holds
  // gap_cost_of(a).
  std::array<std::array<double, kPhoneNames.size()>, kPhoneNames.size()> sub{};
  std::array<double, kPhoneNames.size()> gap{};
  CostTable() {
    for (std::uint8_t a = 0; a < kPhoneNames.size(); ++a) {
      gap[a] = gap_cost_of(a);
      for (std::uint8_t b = 0; b < kPhoneNames.size(); ++b) sub[a][b] = substitution_cost_of(a, b);
    }
  }
};
// A function-local static, so the table is built on the first call, and C++ makes that first
// initialisation thread-safe.
const CostTable &costs() {
  static const CostTable table;
  return table;
}
// Both ids must be below 39, which every id that parse_phones produces is.
double substitution_cost(std::uint8_t a, std::uint8_t b) { return costs().sub[a][b]; }
double gap_cost(std::uint8_t p) { return costs().gap[p]; }

std::string lower(std::string_view s) {
  std::string out(s);
  // Lowercases byte by byte, so the result has the same length as the input, which phones relies
  // on when it takes a prefix of the original word.
  for (auto &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The spoken name of each capital letter, indexed by the letter minus 'A'.
const std::array<std::string_view, 26> kLetterNames = {
    "EY",    "B IY",  "S IY",  "D IY",   "IY",   "EH F",  "JH IY", "EY CH", "AY", "JH EY", "K EY", "EH L",
    "EH M",  "EH N",  "OW",    "P IY",   "K Y UW", "AA R", "EH S", "T IY",  "Y UW", "V IY",  "D AH B AH L Y UW",
    "EH K S", "W AY", "Z IY"};

// Rough English spelling rules for words no dictionary has.
Phones from_spelling(const std::string &w) {
  // The first rule that matches at a position wins, so longer groups come before single letters:
  // "nation" takes "tion" as SH AH N instead of T, IH, AA, N.
  static const std::vector<std::pair<std::string_view, std::string_view>> rules = {
      {"tion", "SH AH N"}, {"sion", "ZH AH N"}, {"ture", "CH ER"}, {"igh", "AY"}, {"sch", "S K"}, {"tch", "CH"},
      {"sh", "SH"}, {"ch", "CH"}, {"th", "TH"}, {"ph", "F"}, {"ck", "K"}, {"ng", "NG"}, {"qu", "K W"},
      {"wh", "W"}, {"kn", "N"}, {"ee", "IY"}, {"ea", "IY"}, {"oo", "UW"}, {"ou", "AW"}, {"ow", "OW"},
      {"ai", "EY"}, {"ay", "EY"}, {"oa", "OW"}, {"oi", "OY"}, {"oy", "OY"}, {"au", "AO"}, {"aw", "AO"},
      {"er", "ER"}, {"ir", "ER"}, {"ur", "ER"}, {"ar", "AA R"}, {"or", "AO R"}, {"ey", "IY"}, {"ie", "IY"},
      {"a", "AE"}, {"b", "B"}, {"d", "D"}, {"e", "EH"}, {"f", "F"}, {"g", "G"}, {"h", "HH"}, {"i", "IH"},
      {"j", "JH"}, {"k", "K"}, {"l", "L"}, {"m", "M"}, {"n", "N"}, {"o", "AA"}, {"p", "P"}, {"r", "R"},
      {"s", "S"}, {"t", "T"}, {"u", "AH"}, {"v", "V"}, {"w", "W"}, {"x", "K S"}, {"z", "Z"}};
  std::string s = w;
  // "make" is read as "mak", but "free" keeps its e because the letter before it is also e, and
  // words of three letters or fewer ("the") keep it too.
  if (s.size() > 3 && s.back() == 'e' && s[s.size() - 2] != 'e') s.pop_back();  // a silent final e
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    char c = s[i];
    // A c before e, i or y is soft: "city" begins with S, while "cat" begins with K.
    if (c == 'c') {
      bool soft = i + 1 < s.size() && (s[i + 1] == 'e' || s[i + 1] == 'i' || s[i + 1] == 'y');
      out += soft ? " S" : " K";
      ++i;
      continue;
    }
    if (c == 'y') {
      // A y is Y at the start ("yes"), IY at the end ("happy") and IH in between ("gym").
      out += i == 0 ? " Y" : (i + 1 == s.size() ? " IY" : " IH");
      ++i;
      continue;
    }
    bool matched = false;
    for (const auto &[g, p] : rules)
      if (s.compare(i, g.size(), g) == 0) {
        out += " ";
        out += p;
        i += g.size();
        matched = true;
        break;
      }
    // A character that no rule covers (a digit, punctuation, or a q with no u after it) adds no
    // phone.
    if (!matched) ++i;
  }
  // The phone names are parsed again, so the result uses the same ids as dictionary entries do.
  return parse_phones(out);
}

}  // namespace

// Splits on whitespace and strips stress digits, so "AH0" becomes AH.
Phones parse_phones(std::string_view arpabet) {
  Phones out;
  std::istringstream in{std::string(arpabet)};
  for (std::string p; in >> p;) {
    while (!p.empty() && p.back() >= '0' && p.back() <= '9') p.pop_back();  // stress marks
    auto id = phone_id(p);
    if (id != 255) out.push_back(id);
  }
  return out;
}

// Each line is split at its first space. Lines with no space, or that begin with a space, are
// skipped. A later entry replaces an earlier one for the same word, so technical.dict, read second
// by shared, overrides the CMU file.
void PronouncingDictionary::add(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    auto line = text.substr(start, end - start);
    start = end + 1;
    auto space = line.find(' ');
    if (space == std::string_view::npos || space == 0) continue;
    auto word = line.substr(0, space);
    if (word.find('(') != std::string_view::npos) continue;  // the first pronunciation is enough
    table_[std::string(word)] = parse_phones(line.substr(space + 1));
  }
}

// The files are read in order, and a missing file is skipped. Built once in a function-local
// static.
const PronouncingDictionary &PronouncingDictionary::shared() {
  static const PronouncingDictionary dictionary = [] {
    PronouncingDictionary d;
    for (const auto &file : {kDefaultModelDir / "cmudict-en-us.dict", default_speech_data_dir() / "technical.dict"}) {
      std::ifstream in(file, std::ios::binary);
      if (!in) continue;
      std::ostringstream text;
      text << in.rdbuf();
      d.add(text.str());
    }
    return d;
  }();
  return dictionary;
}

// Matches the key exactly, so the caller must lowercase the word first.
bool PronouncingDictionary::knows(std::string_view lower_word) const {
  return table_.find(std::string(lower_word)) != table_.end();
}

// Tries in order: the dictionary, digits, an acronym, two known words, and then spelling rules.
Phones PronouncingDictionary::phones(std::string_view word) const {
  std::string w = lower(word);
  if (auto it = table_.find(w); it != table_.end()) return it->second;
  // Letters then digits ("news2", "s3"), or digits alone.
  auto digit = std::find_if(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; });
  // Only the letters before the first digit and the first run of digits count, so "news2x" is read
  // as "news" followed by "two". A run of more than four digits adds no phones.
  if (digit != w.end()) {
    std::string letters(w.begin(), digit), digits;
    for (auto it = digit; it != w.end() && *it >= '0' && *it <= '9'; ++it) digits.push_back(*it);
    // The prefix is taken from the word as written, so capitals survive and "AWS3" is read as the
    // letters A, W, S and then "three".
    Phones out = letters.empty() ? Phones{} : phones(std::string(word.substr(0, letters.size())));
    if (digits.size() <= 4) {
      // Each spoken word of the number is pronounced in turn, through the dictionary or the rules
      // below.
      std::istringstream spoken(number_words(static_cast<unsigned>(std::stoul(digits))));
      for (std::string part; spoken >> part;) {
        auto p = phones(part);
        out.insert(out.end(), p.begin(), p.end());
      }
    }
    return out;
  }
  // An acronym: each letter's name.
  bool capitals = word.size() >= 2 && word.size() <= 5 &&
                  std::all_of(word.begin(), word.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
  if (capitals) {
    Phones out;
    for (char c : word) {
      auto p = parse_phones(kLetterNames[static_cast<std::size_t>(c - 'A')]);
      out.insert(out.end(), p.begin(), p.end());
    }
    return out;
  }
  // Two known words run together, the longer first part preferred.
  for (std::size_t k = w.size() >= 4 ? w.size() - 2 : 0; k >= 2 && k + 2 <= w.size(); --k) {
    auto a = table_.find(w.substr(0, k)), b = table_.find(w.substr(k));
    if (a != table_.end() && b != table_.end()) {
      Phones out = a->second;
      out.insert(out.end(), b->second.begin(), b->second.end());
      return out;
    }
  }
  // The last resort, which always returns phones even when the dictionary is empty.
  return from_spelling(w);
}

// Joins the words' phones with no boundary between words.
Phones PronouncingDictionary::phones_of_words(const std::vector<std::string> &words) const {
  Phones out;
  for (const auto &w : words) {
    auto p = phones(w);
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

// A dynamic program kept in two rows: prev[j] is the cheapest alignment of the first i−1 phones of
// a with the first j of b, and row 0 is the cost of dropping every phone of b. For "K AE T"
// against "G AE T", K and G are a near pair, so the distance is 0.45.
double phone_distance(const Phones &a, const Phones &b) {
  std::vector<double> prev(b.size() + 1), cur(b.size() + 1);
  for (std::size_t j = 1; j <= b.size(); ++j) prev[j] = prev[j - 1] + gap_cost(b[j - 1]);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    cur[0] = prev[0] + gap_cost(a[i - 1]);
    for (std::size_t j = 1; j <= b.size(); ++j)
      cur[j] = std::min({prev[j - 1] + substitution_cost(a[i - 1], b[j - 1]), prev[j] + gap_cost(a[i - 1]),
                         cur[j - 1] + gap_cost(b[j - 1])});
    // After the swap prev holds the row just computed. When a is empty it stays row 0, the sum of
    // b's gap costs.
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

// Two empty sequences count as the same. The result is clamped at 0. The example above gives 1 −
// 0.45/3 = 0.85.
double sound_similarity(const Phones &a, const Phones &b) {
  std::size_t longer = std::max(a.size(), b.size());
  if (longer == 0) return 1;
  return std::max(0.0, 1.0 - phone_distance(a, b) / static_cast<double>(longer));
}

}  // namespace tv::hearing

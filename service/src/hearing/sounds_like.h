#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tv::hearing {

// A word's pronunciation as CMU phones (ARPAbet without stress), one small number per phone.
using Phones = std::vector<std::uint8_t>;

// The recogniser's own pronouncing dictionary, for telling which words sound alike. Words it lacks
// are pronounced from their parts: numbers as spoken ("news2" as "news two"), two known words run
// together ("ledgerly" as "ledger" + "ly"), capitals as letter names ("CKA"), and otherwise by
// English spelling rules.
class PronouncingDictionary {
 public:
  PronouncingDictionary() = default;
  // Lines of "word PH ON ES" (the CMU format; "word(2)" variants are skipped).
  void add(std::string_view dictionary_text);

  // The dictionary of the installed speech model and the service's technical words, read once; an
  // empty dictionary (spelling rules only) when the model is not installed.
  static const PronouncingDictionary &shared();

  bool knows(std::string_view lower_word) const;
  // `word` as written: capitals matter only for telling acronyms ("SQL", "AWS") from words.
  Phones phones(std::string_view word) const;
  // The phones of several words, one after the other.
  Phones phones_of_words(const std::vector<std::string> &words) const;

 private:
  std::unordered_map<std::string, Phones> table_;
};

// How far apart two pronunciations are: an edit distance where similar sounds (two vowels, a voiced
// and an unvoiced consonant, two nasals, l and r) cost less than unrelated ones.
double phone_distance(const Phones &a, const Phones &b);
// 1 for the same sounds, 0 for nothing in common: 1 - distance / the longer length.
double sound_similarity(const Phones &a, const Phones &b);

// "K AA F K AH" -> phones; unknown phone names are skipped. For tests and dictionaries.
Phones parse_phones(std::string_view arpabet);

}  // namespace tv::hearing

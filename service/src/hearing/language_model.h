#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tv::hearing {

// Word n-gram language models for the recogniser, counted from sentences of lower-case words.

// An ARPA back-off model (order 1–3) of the sentences, smoothed with interpolated Kneser–Ney
// (absolute discount 0.75 on every order, continuation counts below the top order). Each sentence
// is counted between <s> and </s>. Every word of `vocabulary` gets a unigram even when no sentence
// uses it, so the decoder can still reach it.
std::string arpa_from_sentences(const std::vector<std::string> &sentences, int order = 3,
                                const std::vector<std::string> &vocabulary = {});

// Free text (a CV, a job description, a document) as spoken sentences in the recogniser's words:
// lower case; cut into sentences at full stops, question marks, semicolons, line ends and bullets;
// "C++" as "c plus plus", "C#" as "c sharp", ".NET" as "dot net", "Node.js" as "node js", "CI/CD"
// as "ci cd"; numbers up to 9999 spelled out ("2019" as "twenty nineteen"). A word `known` refuses
// cuts the sentence there, so the model learns no word pair across it.
std::vector<std::string> spoken_sentences(std::string_view text, const std::function<bool(const std::string &)> &known);

// What one interview session adds to the language model: sentences from its job description, CV and
// the user's documents. `key` names the inputs (a digest of them): other inputs, another key.
struct SessionLanguage {
  std::string key;
  std::vector<std::string> sentences;  // spoken form, words the recogniser knows (see spoken_sentences)
};

// The session language of the given texts; no sentences (and no key) when they hold no known words.
SessionLanguage session_language(const std::vector<std::string_view> &texts,
                                 const std::function<bool(const std::string &)> &known);

// English words for a number 0–9999 as a speaker says it; years 1100–2099 in pairs
// ("nineteen ninety", "twenty twenty four", "two thousand five"). Empty beyond 9999.
std::string number_words(unsigned n);

}  // namespace tv::hearing

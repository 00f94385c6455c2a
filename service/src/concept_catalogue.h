#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace tv {

// A technical idea an interviewer asks the candidate to explain, with a short spoken explanation.
struct Concept {
  std::string_view name;
  // Cues in the question: groups separated by ";", each met by one of its "|" alternatives (lower case,
  // matched inside the question's words).
  std::string_view cues;
  std::string_view explanation;  // two or three sentences the candidate can say
  std::string_view usage;        // words of CV lines that show the idea used, for "how I used it"
};

// The concept a question asks about, or nullptr: the one whose cues are all met, the most specific
// (longest cues) first.
const Concept *concept_asked(std::string_view question);

const std::vector<Concept> &concept_catalogue();

}  // namespace tv

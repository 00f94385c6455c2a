#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "hearing/sounds_like.h"

namespace tv {

// The question an interviewer most likely asked, recovered from what speech recognition heard.
struct MeantQuestion {
  std::string text;       // the line with its misheard words put right; the line itself when unchanged
  bool changed = false;   // whether any word was put right
  double similarity = 0;  // how close the sounds of the line and of what it was taken for are (0..1)
  // How close the line sounds to the common interview question it is most like (0..1), and the share of
  // the line's words that question covers; set whether or not a word was put right.
  double question_similarity = 0;
  double question_coverage = 0;
};

// Distinctive words of the session's material (CV, job description, documents, company and role):
// names, tools and terms as written ("Kafka", "Ledgerly", "NEWS2", "SQL"), which the recogniser's
// general vocabulary often mishears.
std::vector<std::string> session_terms(const std::vector<std::string_view> &texts,
                                       const hearing::PronouncingDictionary &dictionary);

// Puts misheard words right by sound: runs of one to three words that sound like a session term
// ("cough car" -> "Kafka"), then words that sound like the corresponding words of a question of the
// catalogue that the whole line closely sounds like ("what's your notice pier it" -> "... notice
// period"). Words said but not in the catalogue's question are kept; a line already spelled as
// its closest question, or close to none, is left as it is.
MeantQuestion what_was_meant(std::string_view heard, const std::vector<std::string> &terms,
                             const hearing::PronouncingDictionary &dictionary);

// Whether an interviewer's line, as speech recognition heard it, asks something: read as heard, read
// as it was meant, or sounding as a whole like a common interview question ("walk your notice period
// at the moment" reads as no question, and sounds like "What's your notice period?").
bool asks_as_heard(std::string_view heard, const MeantQuestion &meant);

}  // namespace tv

#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace tv {

// Whether a line from the interviewer's side asks the candidate something to answer. Every sentence
// of the line is judged (and, in unpunctuated speech-to-text output, every clause that follows a
// discourse marker such as "so" or "okay"). Statements that only begin like questions ("What I did
// was ...") and small talk about the call itself ("Can you hear me okay?") are not questions.
// Knows English, German, Dutch, French, Italian, Portuguese and Spanish.
bool looks_like_question(std::string_view text);

// The line's words as the detector sees them: lower case (ASCII and Latin-1 letters), typographic
// apostrophes made plain, apostrophes and hyphens kept inside words. Exposed for the tests.
std::vector<std::string> question_tokens(std::string_view text);

}  // namespace tv

#pragma once
#include <string>

#include "answer_engine.h"

namespace tv {

// The built-in answer to an interview question outside coding: what the candidate can say out
// loud, in the first person, built from the CV and the user's documents. The job description only
// decides which of the CV's facts come first; it is never read out, nor are the instructions,
// contact lines or bare skill lists. Questions about languages, education, location, notice period,
// salary, work permit and availability are answered from the CV lines that say so, or with an
// honest "I'd like to discuss that" when the CV has nothing on it.
std::string spoken_answer(const std::string &question, const AnswerContext &context);

// A CV line as the candidate says it: "Cut costs by 30%" -> "I cut costs by 30%.",
// "Senior engineer with 8 years ..." -> "I'm a senior engineer with 8 years ...". `current` says
// whether it describes the job the candidate has now (present tense for a bare verb).
std::string first_person(const std::string &cv_line, bool current = false);

}  // namespace tv

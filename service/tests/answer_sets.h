// The team's labelled sets for question detection and built-in answers (kept in bench/answers), and
// the rules an answer is judged by. Shared by the tests and by bench/answers.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "answer_engine.h"

namespace tvtest {

std::filesystem::path answer_sets_dir();  // bench/answers of the source tree

struct LabelledLine {
  std::string text;
  bool question = false;
  std::string group;  // the "# ---" heading it stands under
};
std::vector<LabelledLine> load_question_lines(const std::filesystem::path &file);

struct DetectionScore {
  int true_pos = 0, false_pos = 0, false_neg = 0, true_neg = 0;
  double precision() const;
  double recall() const;
  double f1() const;
};

// One CV-grounded question with what an answer to it must contain to be on topic: every group
// separated by ";" must be met by one of its alternatives separated by "|" (case-insensitive).
struct GroundedQuestion {
  std::string question;
  std::string must_mention;
};

// A CV, a job description and the questions asked about them (bench/answers/<name>/).
struct AnswerSet {
  std::string name;
  tv::AnswerContext context;
  std::vector<GroundedQuestion> questions;
};
AnswerSet load_answer_set(const std::string &name);

// How one answer fares against the rules.
struct AnswerVerdict {
  bool uses_cv_fact = false;   // a fact of the CV (a run of its words, a number, a name) or the honest "I'd like to discuss that"
  bool on_topic = false;       // mentions what the question asks about (must_mention)
  bool spoken_first_person = false;  // every sentence the candidate's own: first person, no heading, bullet,
                                     // fragment, contact data, skill list or job-description sentence
  std::vector<std::string> faults;   // why a property failed, for the report
  bool all() const { return uses_cv_fact && on_topic && spoken_first_person; }
};
AnswerVerdict judge_answer(const std::string &answer, const GroundedQuestion &q, const tv::AnswerContext &context);

// Lines misheard by speech recognition, with what was said (bench/answers/misheard*.tsv).
struct MisheardLine {
  std::string field, heard, meant;
};
std::vector<MisheardLine> load_misheard_lines(const std::filesystem::path &file);

// --- the interviews of bench/interviews: four candidates, their jobs and the lines asked of them ---

std::filesystem::path interview_sets_dir();  // bench/interviews of the source tree
std::vector<std::string> interview_fields();  // "software", "data", "sales", "nursing"

struct InterviewLine {
  std::string id, text, kind;
  std::string follows;  // id of the earlier line it leans on, or empty
  bool is_question = false, heldout = false;
  std::vector<std::string> expect_facts, topic_words, forbidden;
};

struct Interview {
  std::string field;
  tv::AnswerContext context;  // CV as text, job description, company and role from its first line
  std::vector<InterviewLine> lines;
};
Interview load_interview(const std::string &field);

// How one answer to an interview line fares: usable when it has an expected fact, a topic word, nothing
// forbidden, is speakable (no heading, bullet, list, contact data or job-description sentence; spoken
// by the candidate) and repeats no earlier answer.
struct InterviewVerdict {
  bool fact = false, topic = false, clean = false, speakable = false, fresh = false;
  std::vector<std::string> faults;
  bool usable() const { return fact && topic && clean && speakable && fresh; }
};
InterviewVerdict judge_interview_answer(const std::string &answer, const InterviewLine &line,
                                        const tv::AnswerContext &context,
                                        const std::vector<std::string> &earlier_answers);

}  // namespace tvtest

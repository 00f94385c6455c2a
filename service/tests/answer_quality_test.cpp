// Question detection and the built-in answers, judged on the team's labelled sets in bench/answers
// (bench/answers/run.sh prints the same figures).
#include <gtest/gtest.h>

#include <cstdio>

#include "answer_engine.h"
#include "answer_sets.h"

using namespace tvtest;

TEST(QuestionDetection, LabelledInterviewLines) {
  auto lines = load_question_lines(answer_sets_dir() / "question_lines.tsv");
  ASSERT_GE(lines.size(), 300u);
  auto later = load_question_lines(answer_sets_dir() / "question_lines_heldout.tsv");
  lines.insert(lines.end(), later.begin(), later.end());
  DetectionScore score;
  for (const auto &line : lines) {
    bool said = tv::looks_like_question(line.text);
    if (said && line.question) ++score.true_pos;
    if (said && !line.question) ++score.false_pos;
    if (!said && line.question) ++score.false_neg;
    if (!said && !line.question) ++score.true_neg;
    // Every miss is reported, so a regression names its lines.
    EXPECT_EQ(said, line.question) << "[" << line.group << "] " << line.text;
  }
  EXPECT_GE(score.f1(), 0.95) << "precision " << score.precision() << ", recall " << score.recall();
}

namespace {
struct AnswerScore {
  int fact = 0, topic = 0, spoken = 0, all = 0, total = 0;
};

AnswerScore judge_set(const AnswerSet &set) {
  AnswerScore score;
  for (const auto &q : set.questions) {
    std::string answer = tv::builtin_answer(q.question, set.context);
    auto v = judge_answer(answer, q, set.context);
    score.fact += v.uses_cv_fact;
    score.topic += v.on_topic;
    score.spoken += v.spoken_first_person;
    score.all += v.all();
    ++score.total;
    if (!v.all()) {
      // Misses are listed; the figures below decide.
      std::string faults;
      for (const auto &f : v.faults) faults += "\n  - " + f;
      std::printf("[%s] %s\n  answer: %s%s\n", set.name.c_str(), q.question.c_str(), answer.c_str(), faults.c_str());
    }
  }
  return score;
}
}  // namespace

// Each answer is checked by rule: a CV fact used, on topic, the candidate's own first-person spoken
// words (no job-description sentence, contact data, heading, bullet fragment or skill list).
TEST(BuiltinAnswers, CvGroundedQuestionsByRule) {
  for (const char *name : {"platform-engineer", "product-analyst"}) {
    auto set = load_answer_set(name);
    ASSERT_GE(set.questions.size(), 40u) << name;
    auto score = judge_set(set);
    double n = score.total;
    EXPECT_GE(score.fact / n, 0.9) << name;
    EXPECT_GE(score.topic / n, 0.9) << name;
    EXPECT_GE(score.spoken / n, 0.9) << name;
    EXPECT_GE(score.all / n, 0.9) << name << ": all three properties together";
  }
}

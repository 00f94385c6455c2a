// Question detection and the built-in answers, judged on the team's labelled sets in bench/answers
// (bench/answers/run.sh prints the same figures).
#include <gtest/gtest.h>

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

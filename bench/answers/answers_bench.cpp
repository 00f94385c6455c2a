// Figures of the service's question detection and built-in answers on the team's sets (see run.sh).
#include <cstdio>
#include <string>

#include "answer_sets.h"

using namespace tvtest;

int main(int argc, char **argv) {
  bool verbose = argc > 1 && std::string(argv[1]) == "-v";
  for (const char *file : {"question_lines.tsv", "question_lines_heldout.tsv"}) {
  auto lines = load_question_lines(answer_sets_dir() / file);
  DetectionScore score;
  for (const auto &line : lines) {
    bool said = tv::looks_like_question(line.text);
    score.true_pos += said && line.question;
    score.false_pos += said && !line.question;
    score.false_neg += !said && line.question;
    score.true_neg += !said && !line.question;
    if (verbose && said != line.question)
      std::printf("  miss (%s): [%s] %s\n", line.question ? "question" : "not a question", line.group.c_str(),
                  line.text.c_str());
  }
  std::printf("question detection, %s (%zu lines): F1 %.3f (precision %.3f, recall %.3f)\n", file, lines.size(),
              score.f1(), score.precision(), score.recall());
  }
  // Built-in answers: the developed-against pair, then the held-out one.
  for (const char *name : {"platform-engineer", "product-analyst"}) {
    auto set = load_answer_set(name);
    int fact = 0, topic = 0, spoken = 0, all = 0;
    for (const auto &q : set.questions) {
      std::string answer = tv::builtin_answer(q.question, set.context);
      auto v = judge_answer(answer, q, set.context);
      fact += v.uses_cv_fact;
      topic += v.on_topic;
      spoken += v.spoken_first_person;
      all += v.all();
      if (verbose) {
        std::printf("  Q: %s\n  A: %s\n", q.question.c_str(), answer.c_str());
        for (const auto &f : v.faults) std::printf("     fault: %s\n", f.c_str());
      }
    }
    double n = static_cast<double>(set.questions.size());
    std::printf("built-in answers, %s (%zu questions): CV fact %.0f %%, on topic %.0f %%, first-person spoken "
                "%.0f %%, all three %.0f %%\n",
                name, set.questions.size(), 100 * fact / n, 100 * topic / n, 100 * spoken / n, 100 * all / n);
  }
  return 0;
}

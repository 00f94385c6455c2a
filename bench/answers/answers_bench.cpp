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
  return 0;
}

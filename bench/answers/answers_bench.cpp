// Figures of the service's question detection and built-in answers on the team's sets (see run.sh).
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include "answer_sets.h"
#include "heard_question.h"
#include "question_detection.h"
#include "text_util.h"

using namespace tvtest;

int main(int argc, char **argv) {
  bool verbose = argc > 1 && (std::string(argv[1]) == "-v" || std::string(argv[1]) == "-vv");
  // The held-back files' misses are listed only with -vv: tuning looks at the rest.
  bool show_heldout = argc > 1 && std::string(argv[1]) == "-vv";
  for (const char *file : {"question_lines.tsv", "question_lines_heldout.tsv", "live_lines.tsv", "live_lines_heldout.tsv"}) {
  auto lines = load_question_lines(answer_sets_dir() / file);
  bool show = verbose && (show_heldout || std::string(file).find("heldout") == std::string::npos);
  DetectionScore score;
  for (const auto &line : lines) {
    bool said = tv::looks_like_question(line.text);
    score.true_pos += said && line.question;
    score.false_pos += said && !line.question;
    score.false_neg += !said && line.question;
    score.true_neg += !said && !line.question;
    if (show && said != line.question)
      std::printf("  miss (%s): [%s] %s\n", line.question ? "question" : "not a question", line.group.c_str(),
                  line.text.c_str());
  }
  std::printf("question detection, %s (%zu lines): F1 %.3f (precision %.3f, recall %.3f)\n", file, lines.size(),
              score.f1(), score.precision(), score.recall());
  }
  // Question detection on lines as speech recognition heard them (bench/e2e): the words as heard alone,
  // and as the transcript route judges them (heard, as meant, or sounding like a catalogue question).
  // Live-transcript lines (typed as a recogniser writes) are judged the route's way too, with no
  // session, for the statements a sound match must not take for questions.
  {
    const auto &dictionary = tv::hearing::PronouncingDictionary::shared();
    std::map<std::string, std::vector<std::string>> terms;
    for (const auto &field : interview_fields()) {
      auto iv = load_interview(field);
      terms[field] = tv::session_terms({iv.context.cv_text, iv.context.job_description}, dictionary);
    }
    for (const char *file : {"heard_lines.tsv", "heard_lines_heldout.tsv", "live_lines.tsv", "live_lines_heldout.tsv"}) {
      bool show = verbose && (show_heldout || std::string(file).find("heldout") == std::string::npos);
      DetectionScore as_heard, judged;
      for (const auto &line : load_question_lines(answer_sets_dir() / file)) {
        static const std::vector<std::string> none;
        auto it = terms.find(line.group);
        auto meant = tv::what_was_meant(line.text, it == terms.end() ? none : it->second, dictionary);
        bool plain = tv::looks_like_question(line.text), said = tv::asks_as_heard(line.text, meant);
        for (auto [score, verdict] : {std::pair{&as_heard, plain}, std::pair{&judged, said}}) {
          score->true_pos += verdict && line.question;
          score->false_pos += verdict && !line.question;
          score->false_neg += !verdict && line.question;
          score->true_neg += !verdict && !line.question;
        }
        if (show && said != line.question)
          std::printf("  miss (%s): [%s] %s (sounds %.2f like a question, %.0f %% of the line)\n",
                      line.question ? "question" : "not a question", line.group.c_str(), line.text.c_str(),
                      meant.question_similarity, 100 * meant.question_coverage);
      }
      std::printf("question detection as heard, %s (%d lines): F1 %.3f (precision %.3f, recall %.3f); as the "
                  "words read alone %.3f (%.3f, %.3f)\n",
                  file, judged.true_pos + judged.false_pos + judged.false_neg + judged.true_neg, judged.f1(),
                  judged.precision(), judged.recall(), as_heard.f1(), as_heard.precision(), as_heard.recall());
    }
  }
  // Hearing what was meant: misheard lines put right by sound against the catalogue and the session's
  // terms (from the CV and job description of bench/interviews/<field>). Word error against what was
  // said, before and after; lines made worse; lines heard right and changed.
  {
    const auto &dictionary = tv::hearing::PronouncingDictionary::shared();
    std::map<std::string, std::vector<std::string>> terms;
    for (const auto &field : interview_fields()) {
      auto iv = load_interview(field);
      terms[field] = tv::session_terms({iv.context.cv_text, iv.context.job_description}, dictionary);
    }
    auto errors = [](const std::vector<std::string> &said, const std::vector<std::string> &meant) {
      std::vector<std::size_t> prev(meant.size() + 1), cur(meant.size() + 1);
      for (std::size_t j = 0; j <= meant.size(); ++j) prev[j] = j;
      for (std::size_t i = 1; i <= said.size(); ++i) {
        cur[0] = i;
        for (std::size_t j = 1; j <= meant.size(); ++j)
          cur[j] = std::min({prev[j - 1] + (said[i - 1] == meant[j - 1] ? 0 : 1), prev[j] + 1, cur[j - 1] + 1});
        std::swap(prev, cur);
      }
      return prev[meant.size()];
    };
    for (const char *file : {"misheard.tsv", "misheard_heldout.tsv"}) {
      bool show = verbose && (show_heldout || std::string(file).find("heldout") == std::string::npos);
      std::size_t words = 0, before = 0, after = 0, misheard = 0, put_right = 0, worse = 0, clean = 0, clean_changed = 0;
      for (const auto &row : load_misheard_lines(answer_sets_dir() / file)) {
        auto meant = tv::words(row.meant);
        auto heard = tv::words(row.heard);
        auto recovered = tv::what_was_meant(row.heard, terms.at(row.field), dictionary);
        auto fixed = tv::words(recovered.text);
        std::size_t e0 = errors(heard, meant), e1 = errors(fixed, meant);
        words += meant.size(), before += e0, after += e1;
        if (e0 == 0) {
          ++clean;
          clean_changed += recovered.changed;
        } else {
          ++misheard;
          put_right += e1 == 0;
        }
        worse += e1 > e0;
        if (show && (e1 != 0 || e1 > e0))
          std::printf("  [%s] heard: %s\n     meant: %s\n     taken as: %s\n", row.field.c_str(), row.heard.c_str(),
                      row.meant.c_str(), recovered.text.c_str());
      }
      std::printf("hearing what was meant, %s: word error %.1f %% -> %.1f %%; misheard lines put right %zu of %zu; "
                  "lines made worse %zu; lines heard right and changed %zu of %zu\n",
                  file, 100.0 * before / words, 100.0 * after / words, put_right, misheard, worse, clean_changed, clean);
    }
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

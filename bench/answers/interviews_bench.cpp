// The typed interviews of bench/interviews, line by line as an interviewer says them: was each line
// judged a question rightly, and is the answer usable (on topic, an expected CV fact, speakable,
// nothing forbidden, no earlier answer repeated). Figures per field and overall, for the held-back
// third and the rest apart, with the CV as text and, given --forms DIR, as extracted from
// DIR/<field>.pdf and DIR/<field>.docx (run.sh makes them).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <variant>

#include "answer_sets.h"
#include "doc_text.h"
#include "rejoin_lines.h"

using namespace tvtest;

namespace {
// Two groups of counts: lines labelled questions (how many the detector also judged questions, and
// how many of those got a usable answer) and the other lines (how many the detector rightly left
// alone).
struct Tally {
  int questions = 0, judged = 0, usable = 0;  // lines that are questions
  int others = 0, left_alone = 0;              // small talk and remarks
  // Sums every count field by field, so the per-field runs add up to the "all" row of each CV
  // kind.
  void add(const Tally &t) {
    questions += t.questions, judged += t.judged, usable += t.usable, others += t.others, left_alone += t.left_alone;
  }
  std::string usable_text() const {
    char buf[64];
    // Usable answers out of labelled questions; with no questions it prints 0.0 % instead of
    // dividing by zero, e.g. 7 of 10 gives "7/10" and 70.0 %.
    std::snprintf(buf, sizeof buf, "%3d/%-3d %5.1f %%", usable, questions, questions ? 100.0 * usable / questions : 0.0);
    return buf;
  }
  std::string judged_text() const {
    char buf[64];
    // Right judgements are detected questions plus non-questions left alone, over every line: 9 of
    // 10 questions and 4 of 5 others give 13/15, 86.7 %.
    int right = judged + left_alone, all = questions + others;
    std::snprintf(buf, sizeof buf, "%3d/%-3d %5.1f %%", right, all, all ? 100.0 * right / all : 0.0);
    return buf;
  }
};

struct Run {
  Tally heldout, rest;
};

// Walks one interview's lines in order, feeding each to the detector and, when judged a question,
// to the built-in answer, with held-back lines tallied apart from the rest.
Run run_interview(const Interview &iv, bool verbose, bool show_heldout) {
  Run run;
  // A copy, so the transcript and earlier answers it gathers belong to this run only.
  tv::AnswerContext context = iv.context;
  std::vector<std::string> earlier;
  for (const auto &line : iv.lines) {
    Tally &t = line.heldout ? run.heldout : run.rest;
    // Misses of the held-back third are listed only on request (-vv): tuning looks at the rest.
    bool show = verbose && (!line.heldout || show_heldout);
    bool judged = tv::looks_like_question(line.text);
    tv::TranscriptRow row;
    row.speaker = "interviewer";
    row.message = line.text;
    row.is_question = judged;
    // Every line enters the recent transcript before it is answered, marked by the detector's
    // verdict rather than the label, so an answer sees its own line and all lines before it.
    context.recent.push_back(row);
    // Lines not labelled questions are never answered; the detector taking one for a question is
    // the only miss.
    if (!line.is_question) {
      ++t.others;
      t.left_alone += !judged;
      if (show && judged) std::printf("  [%s] %s\n     judged a question\n", line.id.c_str(), line.text.c_str());
      continue;
    }
    ++t.questions;
    t.judged += judged;
    // A missed question gets no answer and so can never count as usable.
    if (!judged) {
      if (show) std::printf("  [%s] %s\n     not judged a question\n", line.id.c_str(), line.text.c_str());
      continue;
    }
    std::string answer = tv::builtin_answer(line.text, context);
    auto v = judge_interview_answer(answer, line, context, earlier);
    t.usable += v.usable();
    if (show && !v.usable()) {
      std::printf("  [%s]%s %s\n     A: %s\n", line.id.c_str(), line.heldout ? " (held back)" : "", line.text.c_str(),
                  answer.c_str());
      for (const auto &f : v.faults) std::printf("     - %s\n", f.c_str());
    }
    // Recorded after judging, so the repeat check compares an answer only with answers given
    // before it.
    earlier.push_back(answer);
    context.earlier_answers.push_back({line.text, answer});
  }
  return run;
}

std::string read_file(const std::filesystem::path &p) {
  // Binary mode keeps PDF and DOCX bytes unchanged.
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}
}  // namespace

int main(int argc, char **argv) {
  bool verbose = false, show_heldout = false;
  std::filesystem::path forms;
  // Unknown arguments are ignored, as is a trailing --forms with no directory.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-v") verbose = true;
    else if (a == "-vv") verbose = show_heldout = true;
    else if (a == "--forms" && i + 1 < argc) forms = argv[++i];
  }
  std::vector<std::string> kinds = {"txt"};
  // The text CV is always run; PDF and DOCX only when a forms directory is given.
  if (!forms.empty()) kinds.insert(kinds.end(), {"pdf", "docx"});
  std::printf("typed interviews (bench/interviews): usable answers of the questions; lines judged rightly "
              "(questions and small talk)\n");
  std::printf("%-6s %-9s | %-17s %-17s | %-17s %-17s\n", "CV", "field", "held back: usable", "judged",
              "rest: usable", "judged");
  int failures = 0;
  for (const auto &kind : kinds) {
    // Reset for each kind, so its total row holds only that kind's fields.
    Run all;
    for (const auto &field : interview_fields()) {
      Interview iv = load_interview(field);
      if (kind != "txt") {
        auto file = forms / (field + "." + kind);
        auto extracted = tv::extract_text(read_file(file), file.filename().string());
        // An unreadable form is reported, counted and skipped, so that field is left out of the
        // kind's total.
        if (auto *failure = std::get_if<tv::ExtractFailure>(&extracted)) {
          std::printf("%-6s %-9s | cannot read %s: %s\n", kind.c_str(), field.c_str(), file.c_str(), failure->detail.c_str());
          ++failures;
          continue;
        }
        iv.context.cv_text = tv::stored_document_text(read_file(file), std::get<std::string>(extracted));
      }
      if (verbose) std::printf("%s, CV from %s:\n", field.c_str(), kind.c_str());
      Run r = run_interview(iv, verbose, show_heldout);
      all.heldout.add(r.heldout);
      all.rest.add(r.rest);
      std::printf("%-6s %-9s | %-17s %-17s | %-17s %-17s\n", kind.c_str(), field.c_str(), r.heldout.usable_text().c_str(),
                  r.heldout.judged_text().c_str(), r.rest.usable_text().c_str(), r.rest.judged_text().c_str());
    }
    std::printf("%-6s %-9s | %-17s %-17s | %-17s %-17s\n", kind.c_str(), "all", all.heldout.usable_text().c_str(),
                all.heldout.judged_text().c_str(), all.rest.usable_text().c_str(), all.rest.judged_text().c_str());
  }
  // Exit status 1 if any form could not be read.
  return failures ? 1 : 0;
}

/*
 * Writes interview answers and session summaries, with a chat endpoint when one is configured and
 * offline otherwise. The offline path cuts the user's CV, documents, job description and
 * instructions into sentence candidates. PassageIndex ranks them against a question with BM25 and
 * a per-source weight. builtin_answer sends code-like questions in coding mode to the coding
 * catalogue and everything else to spoken_answer. builtin_summary puts together the asked,
 * answered and next-steps sections. AnswerWriter builds one prompt for both the blocking and the
 * streamed endpoint calls, and falls back to the built-in text, logging why, when a blocking call
 * fails.
 */
#include "answer_engine.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <sstream>

#include "chat_endpoint.h"
#include "coding_catalogue.h"
#include "cv_reader.h"
#include "log.h"
#include "spoken_answer.h"
#include "text_util.h"

namespace tv {

namespace {

std::vector<std::string> terms(std::string_view text) { return content_terms(text); }

// Removes leading bullet markers again and again, trimming after each one, so "- * Led the team"
// becomes "Led the team".
std::string strip_bullet(std::string s) {
  s = trim(s);
  static const std::vector<std::string> bullets = {"\xE2\x80\xA2", "\xE2\x80\x93", "\xE2\x80\x94", "-", "*", "+",
                                                   "\xC2\xB7", ">"};
  bool again = true;
  while (again && !s.empty()) {
    again = false;
    for (const auto &b : bullets)
      if (s.starts_with(b)) {
        s = trim(s.substr(b.size()));
        again = true;
      }
  }
  return s;
}

struct Candidate {
  std::string source;
  std::string text;
  std::vector<std::string> terms;
  // Multiplies a candidate's BM25 score, so the source can move a sentence up or down the ranking.
  double boost = 1.0;
};

void add_source(std::vector<Candidate> &out, const std::string &source, const std::string &text, double boost) {
  for (auto &sentence : sentences(text)) {
    std::string clean = strip_bullet(sentence);
    // Sentences under 12 characters are skipped, and so are sentences that yield no content terms,
    // so neither can be picked.
    if (utf8_length(clean) < 12) continue;  // headings and fragments
    // Terms are taken after the cut, so only the kept part of a long sentence can match.
    if (utf8_length(clean) > 400) clean = clean.substr(0, 400);
    auto t = terms(clean);
    if (t.empty()) continue;
    out.push_back({source, clean, std::move(t), boost});
  }
}

// Plain substring search; the caller must pass text that is already lower case.
bool contains_any(const std::string &lower, std::initializer_list<std::string_view> needles) {
  for (auto n : needles)
    if (lower.find(n) != std::string::npos) return true;
  return false;
}

// Example: a role of "data engineer" with no company gives "this data engineer role".
std::string role_phrase(const AnswerContext &c) {
  if (!c.role.empty() && !c.company.empty()) return "the " + c.role + " role at " + c.company;
  if (!c.role.empty()) return "this " + c.role + " role";
  if (!c.company.empty()) return "this role at " + c.company;
  return "this role";
}

// --- coding answers (the problems themselves live in coding_catalogue) ---------------------------

bool looks_like_coding(const std::string &question) {
  // A match in the catalogue decides at once. Otherwise any of the loose substring cues below
  // counts, so a question that only mentions "sort" still counts as coding.
  if (coding::match_problem(question)) return true;
  std::string q = to_lower(question);
  return contains_any(q, {"array", "string", "function", "implement", "algorithm", "complexity", "linked list",
                          "tree", "graph", "integer", "return the", "given a", "given an", "write a", "write code",
                          "code", "big o", "recursion", "sort", "o(n", "data structure", "class ", "method"});
}

std::string coding_answer(const std::string &question, const AnswerContext &context) {
  std::string q = to_lower(question);
  std::string other_language;
  // The question is padded with spaces so that cues such as " go " also match at its start or end.
  // "javascript" does not match "java ". When several languages appear, the one latest in this
  // list wins.
  for (auto [cue, name] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
           {"java ", "Java"}, {"c++", "C++"}, {"javascript", "JavaScript"}, {"typescript", "TypeScript"},
           {" go ", "Go"}, {"golang", "Go"}, {"rust", "Rust"}, {"c#", "C#"}, {"kotlin", "Kotlin"}, {"swift", "Swift"}})
    if ((" " + q + " ").find(cue) != std::string::npos) other_language = name;
  std::string out = coding::written_answer(question, other_language);
  auto passages = select_passages(question, context, 1);
  // Passages from the instructions are not quoted back as notes.
  if (!passages.empty() && passages.front().source != "instructions")
    out += "\n\nFrom your notes: " + passages.front().text;
  return out;
}

}  // namespace

namespace {
// BM25 over the sentences of all the user's material, built once and asked many questions.
class PassageIndex {
 public:
  // The source weights are CV 1.2, documents 1.0, instructions 0.9 and job description 0.8.
  explicit PassageIndex(const AnswerContext &context) {
    add_source(pool_, "cv", context.cv_text, 1.2);
    for (const auto &[name, text] : context.documents) add_source(pool_, "document:" + name, text, 1.0);
    add_source(pool_, "job description", context.job_description, 0.8);
    add_source(pool_, "instructions", context.instructions, 0.9);
    for (const auto &c : pool_) {
      std::set<std::string> unique(c.terms.begin(), c.terms.end());
      // Document frequency counts a term once per sentence, however often it appears in it.
      for (const auto &t : unique) ++df_[t];
      avg_len_ += static_cast<double>(c.terms.size());
    }
    // With an empty pool the average stays 0; select returns before it would divide by it.
    if (!pool_.empty()) avg_len_ /= static_cast<double>(pool_.size());
  }

  std::vector<Passage> select(const std::string &question, std::size_t limit) const {
    auto query = terms(question);
    if (pool_.empty() || query.empty()) return {};
    const double k1 = 1.2, b = 0.75, n = static_cast<double>(pool_.size());
    std::vector<std::pair<std::string, double>> weighted;
    // Duplicate query words are weighed once. Terms that no sentence contains add nothing and are
    // dropped.
    for (const auto &t : std::set<std::string>(query.begin(), query.end())) {
      auto it = df_.find(t);
      if (it == df_.end()) continue;
      double df = it->second;
      // Example: with 10 sentences and a term found in 1, idf = ln(1 + 9.5/1.5), about 1.99. A
      // term found in every sentence still gets a small positive weight.
      weighted.emplace_back(t, std::log(1.0 + (n - df + 0.5) / (df + 0.5)));
    }
    if (weighted.empty()) return {};
    std::vector<Passage> scored;
    for (const auto &c : pool_) {
      double score = 0;
      for (const auto &[t, idf] : weighted) {
        auto tf = static_cast<double>(std::count(c.terms.begin(), c.terms.end(), t));
        if (tf == 0) continue;
        // Term frequency saturates through k1, and b lowers the score of sentences with more terms
        // than average.
        score += idf * tf * (k1 + 1) / (tf + k1 * (1 - b + b * static_cast<double>(c.terms.size()) / avg_len_));
      }
      // Only sentences that share at least one query term are kept, and the source weight is
      // applied after BM25.
      if (score > 0) scored.push_back({c.source, c.text, score * c.boost});
    }
    // A stable sort keeps ties in pool order: CV first, then documents, job description and
    // instructions.
    std::stable_sort(scored.begin(), scored.end(), [](const Passage &x, const Passage &y) { return x.score > y.score; });
    std::vector<Passage> out;
    std::set<std::string> seen;
    for (auto &p : scored) {
      if (out.size() >= limit) break;
      // Sentences that differ only in case count once, and a limit of 0 gives no passages.
      if (!seen.insert(to_lower(p.text)).second) continue;
      out.push_back(std::move(p));
    }
    return out;
  }

 private:
  std::vector<Candidate> pool_;
  std::map<std::string, int> df_;
  double avg_len_ = 0;
};
}  // namespace

std::vector<Passage> select_passages(const std::string &question, const AnswerContext &context,
                                     std::size_t limit) {
  // The index is built anew on every call, so each question pays for indexing all the material.
  return PassageIndex(context).select(question, limit);
}

std::string builtin_answer(const std::string &question, const AnswerContext &context) {
  // Outside coding mode every question gets the spoken answer.
  if (context.mode == "coding" && looks_like_coding(question)) return coding_answer(question, context);
  return spoken_answer(question, context);
}

std::string builtin_summary(const SessionRow &session, const std::vector<TranscriptRow> &lines,
                            const std::vector<AnswerRow> &answers, const AnswerContext &context) {
  std::vector<const TranscriptRow *> questions;
  for (const auto &l : lines)
    if (l.is_question) questions.push_back(&l);
  // A question counts as answered only if an answer row carries exactly the same text.
  std::set<std::string> answered;
  for (const auto &a : answers) answered.insert(a.question);

  std::ostringstream out;
  out << "Interview: " << session.title;
  if (!session.role.empty() || !session.company.empty()) out << " (" << role_phrase(context) << ")";
  out << "\n\nWhat was asked:\n";
  if (questions.empty()) {
    out << "- No questions were recorded in this session.\n";
  } else {
    std::size_t shown = 0;
    for (const auto *q : questions) {
      // Example: with 15 questions, 12 are listed, followed by "- and 3 more.".
      if (++shown > 12) {
        out << "- and " << questions.size() - 12 << " more.\n";
        break;
      }
      out << "- " << q->message << "\n";
    }
  }
  out << "\nWhat was answered:\n";
  std::size_t screenshot_answers = 0, line_answers = 0;
  // Answers whose question is "Screenshot" are counted apart from answers to spoken lines.
  for (const auto &a : answers) (a.question == "Screenshot" ? screenshot_answers : line_answers)++;
  if (answers.empty()) {
    out << "- No answers were written.\n";
  } else {
    out << "- " << line_answers << (line_answers == 1 ? " answer to a question" : " answers to questions");
    if (screenshot_answers) out << " and " << screenshot_answers << " from screenshots";
    out << ".\n";
    // Oldest first, each with the opening of its answer.
    std::size_t shown = 0;
    // Walks the list from its end and shows at most ten answers.
    for (auto it = answers.rbegin(); it != answers.rend() && shown < 10; ++it, ++shown) {
      // The first sentence with substance: lead-ins like "Sure." say nothing about the answer.
      std::string opening = it->answer;
      for (const auto &sentence : sentences(it->answer))
        if (utf8_length(sentence) >= 25) {
          opening = sentence;
          break;
        }
      // An opening that starts a fenced block is not quoted; a short placeholder takes its place.
      if (opening.starts_with("```")) opening = "a code answer";
      // The opening is cut to 160 and ends with an ellipsis.
      if (utf8_length(opening) > 160) opening = valid_utf8(opening.substr(0, 160)) + "…";
      out << "- " << it->question << ": " << opening << "\n";
    }
  }

  out << "\nWhat to work on next:\n";
  std::vector<std::string> next;
  // Unanswered questions are added without limit; the cap below applies only to the coverage
  // hints.
  for (const auto *q : questions)
    if (!answered.contains(q->message)) next.push_back("Prepare an answer for: " + q->message);
  PassageIndex index(context);
  for (const auto *q : questions) {
    // Questions that no passage in the material matches earn a hint to add an example.
    if (next.size() >= 6) break;
    if (index.select(q->message, 1).empty())
      next.push_back("Add an example to your CV or documents that covers: " + q->message);
  }
  // Exactly one default line appears when there is nothing else to suggest, and it depends on
  // whether any question was recorded.
  if (next.empty())
    next.push_back(questions.empty() ? "Start listening earlier so the questions are captured."
                                     : "Practise saying the answers aloud in your own words.");
  std::set<std::string> said;
  for (const auto &n : next)
    if (said.insert(n).second && said.size() <= 6) out << "- " << n << "\n";
  // The trim drops the final newline.
  return trim(out.str());
}

namespace {
std::string context_for_endpoint(const AnswerContext &c) {
  std::ostringstream out;
  out << "Interview mode: " << c.mode << "\nInterview language: " << c.language << "\n";
  if (!c.company.empty()) out << "Company: " << c.company << "\n";
  if (!c.role.empty()) out << "Role: " << c.role << "\n";
  if (!c.job_description.empty()) out << "\nJob description:\n" << c.job_description << "\n";
  if (!c.instructions.empty()) out << "\nInstructions from the candidate:\n" << c.instructions << "\n";
  // The CV is cut to its first 20000 characters.
  if (!c.cv_text.empty()) out << "\nCandidate's CV (" << c.cv_title << "):\n" << c.cv_text.substr(0, 20000) << "\n";
  std::size_t budget = 30000;
  for (const auto &[name, text] : c.documents) {
    if (budget == 0) break;
    // The documents share 30000 characters, at most 8000 each. Five 10000-character documents give
    // 8000, 8000, 8000 and 6000, and the fifth is left out.
    std::string part = text.substr(0, std::min<std::size_t>(budget, 8000));
    budget -= part.size();
    out << "\nDocument " << name << ":\n" << part << "\n";
  }
  return out.str();
}

std::string conversation(const std::vector<TranscriptRow> &lines, std::size_t last_n) {
  std::ostringstream out;
  // Example: with 20 lines and last_n 12, the lines from index 8 onward are sent.
  std::size_t start = lines.size() > last_n ? lines.size() - last_n : 0;
  for (std::size_t i = start; i < lines.size(); ++i) out << lines[i].speaker << ": " << lines[i].message << "\n";
  return out.str();
}
}  // namespace

// answer and stream_answer both use this one prompt, so streamed and blocking answers are asked
// the same way.
std::pair<std::string, std::string> AnswerWriter::answer_prompt(const std::string &question,
                                                               const AnswerContext &context) {
  std::string system =
      "You help a candidate in a live job interview. Write the answer the candidate can say out loud now: "
      "first person, natural spoken style, built from the candidate's CV, documents and instructions, "
      "never inventing employers, degrees or numbers they do not contain. Answer in the interview "
      "language. In coding mode, for a coding question give the approach, the time and space complexity, "
      "and the code in one fenced code block.";
  std::string user = context_for_endpoint(context) + "\nConversation so far:\n" + conversation(context.recent, 12) +
                     "\nQuestion to answer now:\n" + question;
  return {system, user};
}

WrittenText AnswerWriter::answer(const std::string &question, const AnswerContext &context) const {
  if (endpoint_.configured()) {
    auto [system, user] = answer_prompt(question, context);
    auto result = chat_complete(endpoint_, system, user);
    // On a failure the reason is logged, and the built-in engine's answer is returned and marked
    // "builtin".
    if (auto *text = std::get_if<std::string>(&result)) return {*text, "endpoint"};
    log::warn("answer endpoint failed: " + std::get<ChatFailure>(result).reason +
              "; the built-in engine wrote the answer");
  }
  return {builtin_answer(question, context), "builtin"};
}

// The configured check is not made here; a failure or a stop comes back as ChatFailure and no
// built-in text is substituted.
std::variant<std::string, ChatFailure> AnswerWriter::stream_answer(
    const std::string &question, const AnswerContext &context,
    const std::function<void(const std::string &)> &on_text, StopSignal &stop) const {
  auto [system, user] = answer_prompt(question, context);
  return chat_stream(endpoint_, system, user, on_text, stop);
}

WrittenText AnswerWriter::summary(const SessionRow &session, const std::vector<TranscriptRow> &lines,
                                  const std::vector<AnswerRow> &answers, const AnswerContext &context) const {
  // A session with no transcript lines always gets the built-in summary.
  if (endpoint_.configured() && !lines.empty()) {
    std::string system =
        "You write a short summary of a job interview for the candidate, in the interview language, with "
        "three parts: what was asked, what was answered, and what to work on next.";
    std::ostringstream user;
    // Only the last 200 transcript lines and the questions that were answered are sent, not the
    // answers themselves.
    user << context_for_endpoint(context) << "\nTranscript:\n" << conversation(lines, 200) << "\nSuggested answers given:\n";
    for (const auto &a : answers) user << "- Q: " << a.question << "\n";
    auto result = chat_complete(endpoint_, system, user.str());
    if (auto *text = std::get_if<std::string>(&result)) return {*text, "endpoint"};
    log::warn("summary endpoint failed: " + std::get<ChatFailure>(result).reason +
              "; the built-in engine wrote the summary");
  }
  return {builtin_summary(session, lines, answers, context), "builtin"};
}

}  // namespace tv

#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "chat_endpoint.h"
#include "config.h"
#include "question_detection.h"
#include "store.h"

namespace tv {

// Everything an answer may be built from: what the user gave for this interview.
struct AnswerContext {
  std::string mode = "non-coding";  // "coding" or "non-coding"
  std::string language = "en";
  std::string company;
  std::string role;
  std::string job_description;
  std::string instructions;
  std::string cv_title;
  std::string cv_text;
  std::vector<std::pair<std::string, std::string>> documents;  // file name, text
  std::vector<TranscriptRow> recent;                           // the conversation so far, oldest first
  std::vector<std::pair<std::string, std::string>> earlier_answers;  // question, answer; oldest first
};

// One passage picked from the user's material for a question.
struct Passage {
  std::string source;  // "cv", "document:<name>", "job description", "instructions"
  std::string text;
  double score = 0;
};

// The passages that best fit the question, best first, at most `limit`.
std::vector<Passage> select_passages(const std::string &question, const AnswerContext &context, std::size_t limit);

// The built-in offline answer: spoken style; for coding questions in coding mode an approach, the
// complexity and a code block.
std::string builtin_answer(const std::string &question, const AnswerContext &context);

// The built-in summary written when a session is closed.
std::string builtin_summary(const SessionRow &session, const std::vector<TranscriptRow> &lines,
                            const std::vector<AnswerRow> &answers, const AnswerContext &context);

struct WrittenText {
  std::string text;
  std::string source;  // "builtin" or "endpoint"
};

// Writes answers and summaries: with the configured chat endpoint when there is one, falling back to
// the built-in engine (and saying so in the log) when it fails.
class AnswerWriter {
 public:
  explicit AnswerWriter(ChatEndpointConfig endpoint) : endpoint_(std::move(endpoint)) {}
  WrittenText answer(const std::string &question, const AnswerContext &context) const;
  // Whether answers come from a chat endpoint, and so may be read while they are written.
  bool streams() const { return endpoint_.configured(); }
  int timeout_seconds() const { return endpoint_.timeout_seconds; }
  // The endpoint's answer, streamed through `on_text` (the whole text so far). A failure is given back,
  // not covered: the caller decides what the user is shown.
  std::variant<std::string, ChatFailure> stream_answer(const std::string &question, const AnswerContext &context,
                                                       const std::function<void(const std::string &)> &on_text,
                                                       StopSignal &stop) const;
  WrittenText summary(const SessionRow &session, const std::vector<TranscriptRow> &lines,
                      const std::vector<AnswerRow> &answers, const AnswerContext &context) const;

 private:
  static std::pair<std::string, std::string> answer_prompt(const std::string &question, const AnswerContext &context);
  ChatEndpointConfig endpoint_;
};

}  // namespace tv

#pragma once
// Classic coding-interview problems the built-in engine recognises from their statement, each with its
// approach, complexity and a Python solution that is run against the problem's own examples in the
// tests. A statement that fits none of them well gets no entry, so the caller can answer with an
// outline instead of code written for another problem.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tv::coding {

struct Problem {
  std::string_view id;          // "two-sum"
  std::string_view title;       // "Two Sum"
  std::string_view family;      // the technique: "hash map of seen values", "sliding window", ...
  // What a statement of this problem says, as groups separated by ';'. A group lists alternatives
  // separated by '|'; an alternative matches whole words, or a word prefix when it ends in '*'.
  // A group starting with '!' must match, '-' rules the problem out, '+' counts double.
  std::string_view cues;
  std::string_view approach;    // spoken, first person
  std::string_view complexity;
  std::string_view code;        // Python; linked lists and trees use the usual ListNode / TreeNode
  // Python boolean expressions built from the problem's own examples; each must hold for `code`.
  std::vector<std::string_view> examples;
};

const std::vector<Problem> &catalogue();

struct Match {
  const Problem *problem;
  double score;       // weight of the cue groups found
  double runner_up;   // best score of any other problem
};

// The problem a statement describes, when one fits clearly; nothing when none does or two fit
// equally well.
std::optional<Match> match_problem(std::string_view statement);

// The built-in coding answer for a problem statement: for a recognised problem its name, the approach,
// the complexity and the Python solution; otherwise an outline of how to work the problem out, with
// the techniques its wording points to, and no code. `other_language` names the language the
// interviewer asked for when it is not Python ("Java"), or is empty.
std::string written_answer(std::string_view statement, std::string_view other_language = {});

// Words of a statement as the matcher sees them: lower case, letters and digits, single spaces,
// with a space at either end.
std::string normalised(std::string_view text);

}  // namespace tv::coding

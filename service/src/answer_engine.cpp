#include "answer_engine.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <sstream>

#include "chat_endpoint.h"
#include "cv_reader.h"
#include "log.h"
#include "spoken_answer.h"
#include "text_util.h"

namespace tv {

namespace {

std::vector<std::string> terms(std::string_view text) { return content_terms(text); }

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
  double boost = 1.0;
};

void add_source(std::vector<Candidate> &out, const std::string &source, const std::string &text, double boost) {
  for (auto &sentence : sentences(text)) {
    std::string clean = strip_bullet(sentence);
    if (utf8_length(clean) < 12) continue;  // headings and fragments
    if (utf8_length(clean) > 400) clean = clean.substr(0, 400);
    auto t = terms(clean);
    if (t.empty()) continue;
    out.push_back({source, clean, std::move(t), boost});
  }
}

bool contains_any(const std::string &lower, std::initializer_list<std::string_view> needles) {
  for (auto n : needles)
    if (lower.find(n) != std::string::npos) return true;
  return false;
}

std::string role_phrase(const AnswerContext &c) {
  if (!c.role.empty() && !c.company.empty()) return "the " + c.role + " role at " + c.company;
  if (!c.role.empty()) return "this " + c.role + " role";
  if (!c.company.empty()) return "this role at " + c.company;
  return "this role";
}

// --- coding answers --------------------------------------------------------------------------------

struct CodingPattern {
  std::vector<std::string_view> cues;
  std::string_view name;
  std::string_view approach;
  std::string_view complexity;
  std::string_view code;
};

const std::vector<CodingPattern> &coding_patterns() {
  static const std::vector<CodingPattern> patterns = {
      {{"two sum", "pair that sums", "pair sum", "add up to", "sum to target", "sums to the target", "two numbers"},
       "hash map of seen values",
       "I walk through the array once and keep a hash map from each value to its index. For every number I check "
       "whether target minus that number is already in the map; if it is, those two indices are the answer, "
       "otherwise I store the current number and move on.",
       "O(n) time and O(n) extra space, one pass.",
       "def two_sum(nums, target):\n    seen = {}\n    for i, x in enumerate(nums):\n        if target - x in seen:\n"
       "            return [seen[target - x], i]\n        seen[x] = i\n    return []"},
      {{"parenthes", "brackets", "balanced", "valid parentheses"},
       "stack of open brackets",
       "I push every opening bracket on a stack. For a closing bracket the top of the stack has to be its "
       "matching opener, otherwise the string is invalid. At the end the stack must be empty.",
       "O(n) time and O(n) space for the stack.",
       "def is_valid(s):\n    pairs = {')': '(', ']': '[', '}': '{'}\n    stack = []\n    for ch in s:\n"
       "        if ch in pairs:\n            if not stack or stack.pop() != pairs[ch]:\n                return False\n"
       "        else:\n            stack.append(ch)\n    return not stack"},
      {{"without repeating", "longest substring", "distinct characters", "sliding window"},
       "sliding window",
       "I keep a window with two pointers and remember the last index of every character. When the right "
       "pointer meets a character already inside the window, I move the left pointer just past its previous "
       "position. The answer is the widest window seen.",
       "O(n) time; O(k) space for the k different characters.",
       "def longest_unique(s):\n    last = {}\n    left = best = 0\n    for right, ch in enumerate(s):\n"
       "        if last.get(ch, -1) >= left:\n            left = last[ch] + 1\n        last[ch] = right\n"
       "        best = max(best, right - left + 1)\n    return best"},
      {{"reverse a linked list", "reverse linked list", "reverse the linked list", "reverse a singly"},
       "iterative pointer reversal",
       "I walk the list once with three pointers, previous, current and next, and turn each node's next pointer "
       "around. When current runs off the end, previous is the new head.",
       "O(n) time and O(1) extra space.",
       "def reverse_list(head):\n    prev = None\n    while head:\n        head.next, prev, head = prev, head, head.next\n"
       "    return prev"},
      {{"merge intervals", "overlapping intervals", "intervals"},
       "sort, then sweep",
       "I sort the intervals by their start. Then I sweep once: if the next interval starts before the last "
       "merged one ends, I extend that one; otherwise I start a new merged interval.",
       "O(n log n) time for the sort, O(n) space for the output.",
       "def merge(intervals):\n    merged = []\n    for start, end in sorted(intervals):\n"
       "        if merged and start <= merged[-1][1]:\n            merged[-1][1] = max(merged[-1][1], end)\n"
       "        else:\n            merged.append([start, end])\n    return merged"},
      {{"maximum subarray", "max subarray", "largest sum", "contiguous subarray"},
       "Kadane's algorithm",
       "I scan once and keep the best sum of a subarray ending at the current position: either extend the "
       "previous one or start fresh at this element. The overall best of those is the answer.",
       "O(n) time and O(1) space.",
       "def max_subarray(nums):\n    best = cur = nums[0]\n    for x in nums[1:]:\n        cur = max(x, cur + x)\n"
       "        best = max(best, cur)\n    return best"},
      {{"kth largest", "k largest", "top k", "k most frequent", "k closest", "kth smallest"},
       "heap of size k",
       "I keep a min-heap of at most k elements. Every new element goes in, and when the heap grows past k "
       "I pop the smallest, so the heap always holds the k largest seen so far and its top is the k-th largest.",
       "O(n log k) time and O(k) space.",
       "import heapq\n\ndef kth_largest(nums, k):\n    heap = []\n    for x in nums:\n        heapq.heappush(heap, x)\n"
       "        if len(heap) > k:\n            heapq.heappop(heap)\n    return heap[0]"},
      {{"climbing stairs", "climb stairs", "number of ways", "fibonacci", "ways to reach", "coin change"},
       "dynamic programming",
       "The count for step n depends only on the counts for the two steps before it, so I build the answer "
       "bottom up and keep just the last two values instead of a whole table.",
       "O(n) time and O(1) space.",
       "def climb_stairs(n):\n    a, b = 1, 1\n    for _ in range(n):\n        a, b = b, a + b\n    return a"},
      {{"number of islands", "islands", "grid", "matrix", "shortest path", "maze"},
       "breadth-first search over the grid",
       "I treat each cell as a node with edges to its four neighbours. Starting from every unvisited land cell "
       "I run a breadth-first search that marks the whole connected area as visited; each start is one island. "
       "The same search gives shortest paths in an unweighted grid.",
       "O(rows x cols) time and space.",
       "from collections import deque\n\ndef num_islands(grid):\n    rows, cols = len(grid), len(grid[0])\n"
       "    seen = set()\n    count = 0\n    for r in range(rows):\n        for c in range(cols):\n"
       "            if grid[r][c] == '1' and (r, c) not in seen:\n                count += 1\n"
       "                queue = deque([(r, c)])\n                seen.add((r, c))\n                while queue:\n"
       "                    y, x = queue.popleft()\n"
       "                    for ny, nx in ((y + 1, x), (y - 1, x), (y, x + 1), (y, x - 1)):\n"
       "                        if 0 <= ny < rows and 0 <= nx < cols and grid[ny][nx] == '1' and (ny, nx) not in seen:\n"
       "                            seen.add((ny, nx))\n                            queue.append((ny, nx))\n"
       "    return count"},
      {{"binary tree", "tree depth", "level order", "bst", "binary search tree", "depth of a tree"},
       "tree traversal",
       "I traverse the tree level by level with a queue; each round of the loop handles one level, which "
       "gives the depth and the level order directly. A recursive depth-first version works the same way.",
       "O(n) time; O(w) space for the widest level.",
       "from collections import deque\n\ndef max_depth(root):\n    if not root:\n        return 0\n"
       "    depth, queue = 0, deque([root])\n    while queue:\n        depth += 1\n"
       "        for _ in range(len(queue)):\n            node = queue.popleft()\n"
       "            if node.left:\n                queue.append(node.left)\n            if node.right:\n"
       "                queue.append(node.right)\n    return depth"},
      {{"binary search", "sorted array", "search insert", "rotated sorted"},
       "binary search",
       "Because the array is sorted I halve the search range each step: compare the middle element with the "
       "target and keep the half that can still hold it.",
       "O(log n) time and O(1) space.",
       "def search(nums, target):\n    lo, hi = 0, len(nums) - 1\n    while lo <= hi:\n        mid = (lo + hi) // 2\n"
       "        if nums[mid] == target:\n            return mid\n        if nums[mid] < target:\n"
       "            lo = mid + 1\n        else:\n            hi = mid - 1\n    return -1"},
      {{"anagram"},
       "character counts",
       "Two words are anagrams exactly when their character counts match, so I count characters, or use the "
       "sorted letters as a key to group words.",
       "O(n) time per word with counting; O(1) space for a fixed alphabet.",
       "from collections import Counter\n\ndef is_anagram(a, b):\n    return Counter(a) == Counter(b)"},
      {{"palindrome"},
       "two pointers from both ends",
       "I compare characters from both ends moving inwards, skipping anything that is not a letter or digit.",
       "O(n) time and O(1) space.",
       "def is_palindrome(s):\n    i, j = 0, len(s) - 1\n    while i < j:\n        if not s[i].isalnum():\n"
       "            i += 1\n        elif not s[j].isalnum():\n            j -= 1\n"
       "        elif s[i].lower() != s[j].lower():\n            return False\n        else:\n"
       "            i, j = i + 1, j - 1\n    return True"},
      {{"lru", "least recently used", "cache"},
       "hash map plus ordered list",
       "I keep the entries in an ordered dictionary: a read moves the key to the end, a write inserts at the end "
       "and evicts from the front when the capacity is passed.",
       "O(1) per get and put; O(capacity) space.",
       "from collections import OrderedDict\n\nclass LRUCache:\n    def __init__(self, capacity):\n"
       "        self.capacity = capacity\n        self.items = OrderedDict()\n\n    def get(self, key):\n"
       "        if key not in self.items:\n            return -1\n        self.items.move_to_end(key)\n"
       "        return self.items[key]\n\n    def put(self, key, value):\n        self.items[key] = value\n"
       "        self.items.move_to_end(key)\n        if len(self.items) > self.capacity:\n"
       "            self.items.popitem(last=False)"},
      {{"duplicate", "contains duplicate", "unique elements"},
       "set of seen values",
       "I put each element into a set as I go; meeting one that is already there means a duplicate.",
       "O(n) time and O(n) space.",
       "def has_duplicate(nums):\n    seen = set()\n    for x in nums:\n        if x in seen:\n            return True\n"
       "        seen.add(x)\n    return False"},
      {{"merge two sorted", "merge sorted", "merge k sorted"},
       "two-pointer merge",
       "I keep one pointer in each sorted input and always take the smaller head, so the output stays sorted.",
       "O(n + m) time and O(n + m) space for the result.",
       "def merge_sorted(a, b):\n    i = j = 0\n    out = []\n    while i < len(a) and j < len(b):\n"
       "        if a[i] <= b[j]:\n            out.append(a[i])\n            i += 1\n        else:\n"
       "            out.append(b[j])\n            j += 1\n    return out + a[i:] + b[j:]"},
      {{"fizzbuzz", "fizz buzz"},
       "direct simulation",
       "I loop from 1 to n and check divisibility by 15 first, then 3, then 5.",
       "O(n) time and O(1) extra space.",
       "def fizzbuzz(n):\n    out = []\n    for i in range(1, n + 1):\n        if i % 15 == 0:\n            out.append('FizzBuzz')\n"
       "        elif i % 3 == 0:\n            out.append('Fizz')\n        elif i % 5 == 0:\n            out.append('Buzz')\n"
       "        else:\n            out.append(str(i))\n    return out"},
  };
  return patterns;
}

bool looks_like_coding(const std::string &question) {
  std::string q = to_lower(question);
  for (const auto &p : coding_patterns())
    for (auto cue : p.cues)
      if (q.find(cue) != std::string::npos) return true;
  return contains_any(q, {"array", "string", "function", "implement", "algorithm", "complexity", "linked list",
                          "tree", "graph", "integer", "return the", "given a", "given an", "write a", "write code",
                          "code", "big o", "recursion", "sort", "o(n", "data structure", "class ", "method"});
}

std::string coding_answer(const std::string &question, const AnswerContext &context) {
  std::string q = to_lower(question);
  const CodingPattern *best = nullptr;
  std::size_t best_len = 0;
  for (const auto &p : coding_patterns())
    for (auto cue : p.cues)
      if (q.find(cue) != std::string::npos && cue.size() > best_len) {
        best = &p;
        best_len = cue.size();
      }
  std::ostringstream out;
  std::string other_language;
  for (auto [cue, name] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
           {"java ", "Java"}, {"c++", "C++"}, {"javascript", "JavaScript"}, {"typescript", "TypeScript"},
           {" go ", "Go"}, {"golang", "Go"}, {"rust", "Rust"}, {"c#", "C#"}, {"kotlin", "Kotlin"}, {"swift", "Swift"}})
    if ((" " + q + " ").find(cue) != std::string::npos) other_language = name;
  if (best) {
    out << "Approach: " << best->name << ". " << best->approach << "\n\n";
    out << "Complexity: " << best->complexity << "\n\n";
    if (!other_language.empty())
      out << "Here it is in Python; the same steps carry over to " << other_language << " line by line.\n\n";
    out << "```python\n" << best->code << "\n```";
  } else {
    out << "Approach: first I'd restate the input and output and check the edge cases, empty input, one "
           "element, duplicates. Then I'd start from the straightforward solution, say its cost out loud, and "
           "look for the repeated work: usually a hash map, sorting, two pointers or a queue removes it.\n\n";
    out << "Complexity: the brute force is usually O(n^2); the aim is O(n) or O(n log n) with O(n) extra space.\n\n";
    out << "```python\ndef solve(data):\n    # 1. handle the edge cases\n    if not data:\n        return None\n"
           "    # 2. one pass, remembering what was seen\n    seen = {}\n    for i, item in enumerate(data):\n"
           "        seen[item] = i\n    return seen\n```";
  }
  auto passages = select_passages(question, context, 1);
  if (!passages.empty() && passages.front().source != "instructions")
    out << "\n\nFrom your notes: " << passages.front().text;
  return out.str();
}

}  // namespace

namespace {
// BM25 over the sentences of all the user's material, built once and asked many questions.
class PassageIndex {
 public:
  explicit PassageIndex(const AnswerContext &context) {
    add_source(pool_, "cv", context.cv_text, 1.2);
    for (const auto &[name, text] : context.documents) add_source(pool_, "document:" + name, text, 1.0);
    add_source(pool_, "job description", context.job_description, 0.8);
    add_source(pool_, "instructions", context.instructions, 0.9);
    for (const auto &c : pool_) {
      std::set<std::string> unique(c.terms.begin(), c.terms.end());
      for (const auto &t : unique) ++df_[t];
      avg_len_ += static_cast<double>(c.terms.size());
    }
    if (!pool_.empty()) avg_len_ /= static_cast<double>(pool_.size());
  }

  std::vector<Passage> select(const std::string &question, std::size_t limit) const {
    auto query = terms(question);
    if (pool_.empty() || query.empty()) return {};
    const double k1 = 1.2, b = 0.75, n = static_cast<double>(pool_.size());
    std::vector<std::pair<std::string, double>> weighted;
    for (const auto &t : std::set<std::string>(query.begin(), query.end())) {
      auto it = df_.find(t);
      if (it == df_.end()) continue;
      double df = it->second;
      weighted.emplace_back(t, std::log(1.0 + (n - df + 0.5) / (df + 0.5)));
    }
    if (weighted.empty()) return {};
    std::vector<Passage> scored;
    for (const auto &c : pool_) {
      double score = 0;
      for (const auto &[t, idf] : weighted) {
        auto tf = static_cast<double>(std::count(c.terms.begin(), c.terms.end(), t));
        if (tf == 0) continue;
        score += idf * tf * (k1 + 1) / (tf + k1 * (1 - b + b * static_cast<double>(c.terms.size()) / avg_len_));
      }
      if (score > 0) scored.push_back({c.source, c.text, score * c.boost});
    }
    std::stable_sort(scored.begin(), scored.end(), [](const Passage &x, const Passage &y) { return x.score > y.score; });
    std::vector<Passage> out;
    std::set<std::string> seen;
    for (auto &p : scored) {
      if (out.size() >= limit) break;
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
  return PassageIndex(context).select(question, limit);
}

std::string builtin_answer(const std::string &question, const AnswerContext &context) {
  if (context.mode == "coding" && looks_like_coding(question)) return coding_answer(question, context);
  return spoken_answer(question, context);
}

std::string builtin_summary(const SessionRow &session, const std::vector<TranscriptRow> &lines,
                            const std::vector<AnswerRow> &answers, const AnswerContext &context) {
  std::vector<const TranscriptRow *> questions;
  for (const auto &l : lines)
    if (l.is_question) questions.push_back(&l);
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
      if (++shown > 12) {
        out << "- and " << questions.size() - 12 << " more.\n";
        break;
      }
      out << "- " << q->message << "\n";
    }
  }
  out << "\nWhat was answered:\n";
  std::size_t screenshot_answers = 0, line_answers = 0;
  for (const auto &a : answers) (a.question == "Screenshot" ? screenshot_answers : line_answers)++;
  if (answers.empty()) {
    out << "- No answers were written.\n";
  } else {
    out << "- " << line_answers << (line_answers == 1 ? " answer" : " answers") << " to questions";
    if (screenshot_answers) out << " and " << screenshot_answers << " from screenshots";
    out << ".\n";
    // Oldest first, each with the opening of its answer.
    std::size_t shown = 0;
    for (auto it = answers.rbegin(); it != answers.rend() && shown < 10; ++it, ++shown) {
      // The first sentence with substance: lead-ins like "Sure." say nothing about the answer.
      std::string opening = it->answer;
      for (const auto &sentence : sentences(it->answer))
        if (utf8_length(sentence) >= 25) {
          opening = sentence;
          break;
        }
      if (opening.starts_with("```")) opening = "a code answer";
      if (utf8_length(opening) > 160) opening = valid_utf8(opening.substr(0, 160)) + "…";
      out << "- " << it->question << ": " << opening << "\n";
    }
  }

  out << "\nWhat to work on next:\n";
  std::vector<std::string> next;
  for (const auto *q : questions)
    if (!answered.contains(q->message)) next.push_back("Prepare an answer for: " + q->message);
  PassageIndex index(context);
  for (const auto *q : questions) {
    if (next.size() >= 6) break;
    if (index.select(q->message, 1).empty())
      next.push_back("Add an example to your CV or documents that covers: " + q->message);
  }
  if (next.empty())
    next.push_back(questions.empty() ? "Start listening earlier so the questions are captured."
                                     : "Practise saying the answers aloud in your own words.");
  std::set<std::string> said;
  for (const auto &n : next)
    if (said.insert(n).second && said.size() <= 6) out << "- " << n << "\n";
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
  if (!c.cv_text.empty()) out << "\nCandidate's CV (" << c.cv_title << "):\n" << c.cv_text.substr(0, 20000) << "\n";
  std::size_t budget = 30000;
  for (const auto &[name, text] : c.documents) {
    if (budget == 0) break;
    std::string part = text.substr(0, std::min<std::size_t>(budget, 8000));
    budget -= part.size();
    out << "\nDocument " << name << ":\n" << part << "\n";
  }
  return out.str();
}

std::string conversation(const std::vector<TranscriptRow> &lines, std::size_t last_n) {
  std::ostringstream out;
  std::size_t start = lines.size() > last_n ? lines.size() - last_n : 0;
  for (std::size_t i = start; i < lines.size(); ++i) out << lines[i].speaker << ": " << lines[i].message << "\n";
  return out.str();
}
}  // namespace

WrittenText AnswerWriter::answer(const std::string &question, const AnswerContext &context) const {
  if (endpoint_.configured()) {
    std::string system =
        "You help a candidate in a live job interview. Write the answer the candidate can say out loud now: "
        "first person, natural spoken style, built from the candidate's CV, documents and instructions, "
        "never inventing employers, degrees or numbers they do not contain. Answer in the interview "
        "language. In coding mode, for a coding question give the approach, the time and space complexity, "
        "and the code in one fenced code block.";
    std::string user = context_for_endpoint(context) + "\nConversation so far:\n" + conversation(context.recent, 12) +
                       "\nQuestion to answer now:\n" + question;
    auto result = chat_complete(endpoint_, system, user);
    if (auto *text = std::get_if<std::string>(&result)) return {*text, "endpoint"};
    log::warn("answer endpoint failed: " + std::get<ChatFailure>(result).reason +
              "; the built-in engine wrote the answer");
  }
  return {builtin_answer(question, context), "builtin"};
}

WrittenText AnswerWriter::summary(const SessionRow &session, const std::vector<TranscriptRow> &lines,
                                  const std::vector<AnswerRow> &answers, const AnswerContext &context) const {
  if (endpoint_.configured() && !lines.empty()) {
    std::string system =
        "You write a short summary of a job interview for the candidate, in the interview language, with "
        "three parts: what was asked, what was answered, and what to work on next.";
    std::ostringstream user;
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

/*
 * Loads the labelled benchmark files under the source tree's bench directory and scores detector
 * and answer output against them by rule. Every reader goes through read_all and lines_of, and
 * malformed or missing files raise std::runtime_error instead of being skipped. judge_answer
 * checks one answer for a CV fact, the required topic groups and spoken first-person form,
 * recording a text fault for each failure. judge_interview_answer calls judge_answer, drops the
 * faults that do not apply to interview lines, and adds its own checks for facts, forbidden text,
 * length and repeats of earlier answers. DetectionScore turns the four counts into precision,
 * recall and F1.
 */
#include "answer_sets.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "text_util.h"

namespace tvtest {

namespace {
// Opened in binary mode, so carriage returns reach lines_of unchanged; a file that cannot be
// opened throws with its path.
std::string read_all(const std::filesystem::path &file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A final line without a newline is still returned, and empty text gives no lines; the trailing
// '\r' is dropped so files saved with CRLF endings compare equal.
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

// Always returns at least one field, each trimmed: "a;;b" gives "a", "" and "b", and an empty
// string gives one empty field.
std::vector<std::string> split(const std::string &s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      out.push_back(tv::trim(cur));
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  out.push_back(tv::trim(cur));
  return out;
}

// Joins n words starting at from with single spaces; from + n must not pass the end of w.
std::string joined(const std::vector<std::string> &w, std::size_t from, std::size_t n) {
  std::string out;
  for (std::size_t k = 0; k < n; ++k) out += (k ? " " : "") + w[from + k];
  return out;
}

// Every run of n consecutive words, e.g. {a, b, c} with n = 2 gives {"a b", "b c"}; fewer than n
// words give an empty set.
std::set<std::string> ngrams(const std::vector<std::string> &w, std::size_t n) {
  std::set<std::string> out;
  for (std::size_t i = 0; i + n <= w.size(); ++i) out.insert(joined(w, i, n));
  return out;
}

const std::set<std::string> &common_words() {
  static const std::set<std::string> s = {
      "a", "an", "the", "and", "or", "of", "to", "in", "on", "at", "for", "with", "by", "from", "as", "is", "are",
      "was", "were", "be", "been", "i", "m", "ve", "d", "ll", "my", "me", "we", "our", "it", "that", "this", "s",
      "t", "which", "who", "so", "then", "also", "one", "what", "how", "when", "where", "why", "you", "your",
      "have", "has", "had", "do", "did", "would", "like", "into", "about", "there", "their", "they", "but"};
  return s;
}

// Email addresses and links match outright; a phone candidate must begin and end with a digit and
// count at least nine digits, e.g. "020 1234 5678" has eleven.
bool contact_data(const std::string &text) {
  static const std::regex email(R"([A-Za-z0-9._%+-]+@[A-Za-z0-9-]+\.[A-Za-z.]+)");
  static const std::regex link(R"((https?://|www\.|linkedin\.com|github\.com|xing\.com))", std::regex::icase);
  static const std::regex phone(R"(\+?\(?\d[\d \-/().]{7,}\d)");
  if (std::regex_search(text, email) || std::regex_search(text, link)) return true;
  std::smatch m;
  std::string rest = text;
  // Each loop searches only the text after the previous match, so a year range found first does
  // not hide a phone number later in the line.
  while (std::regex_search(rest, m, phone)) {
    std::string digits;
    for (char c : m.str()) if (c >= '0' && c <= '9') digits.push_back(c);
    // Year ranges ("2019 - 2023") are not phone numbers.
    if (digits.size() >= 9 && m.str().find(" - ") == std::string::npos && m.str().find("–") == std::string::npos)
      return true;
    rest = m.suffix();
  }
  return false;
}

// Called with the first word of a sentence, already lower case; any word longer than five letters
// ending in "ed" also counts, e.g. "organised".
bool verb_fragment_start(const std::string &first) {
  static const std::set<std::string> verbs = {
      "led", "built", "ran", "won", "wrote", "grew", "cut", "set", "drove", "made", "taught", "brought", "managed",
      "designed", "developed", "implemented", "created", "reduced", "increased", "improved", "launched",
      "delivered", "owned", "migrated", "introduced", "mentored", "coordinated", "established", "responsible",
      "leading", "building", "managing", "developing", "designing", "drive", "build", "manage", "develop",
      "design", "lead", "own", "deliver", "support", "supported", "handled", "shipped", "automated", "spearheaded"};
  return verbs.contains(first) || (first.size() > 5 && first.ends_with("ed"));
}
}  // namespace

std::filesystem::path answer_sets_dir() { return std::filesystem::path(TORVEL_SOURCE_DIR) / "bench" / "answers"; }

// A "# ---" line names the group for the lines after it; other '#' lines and blank lines are
// skipped, and the text after the first tab is kept untrimmed.
std::vector<LabelledLine> load_question_lines(const std::filesystem::path &file) {
  std::vector<LabelledLine> out;
  std::string group;
  for (const auto &line : lines_of(read_all(file))) {
    if (line.starts_with("# ---")) {
      group = tv::trim(line.substr(5));
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    auto tab = line.find('\t');
    if (tab == std::string::npos) throw std::runtime_error("no tab in labelled line: " + line);
    std::string label = line.substr(0, tab);
    if (label != "Q" && label != "-") throw std::runtime_error("bad label in: " + line);
    out.push_back({line.substr(tab + 1), label == "Q", group});
  }
  return out;
}

// Each ratio is 0 when its denominator is 0, so an empty set scores 0 instead of dividing by zero.
double DetectionScore::precision() const {
  return true_pos + false_pos ? static_cast<double>(true_pos) / (true_pos + false_pos) : 0;
}
double DetectionScore::recall() const {
  return true_pos + false_neg ? static_cast<double>(true_pos) / (true_pos + false_neg) : 0;
}
// Harmonic mean, e.g. precision 0.9 and recall 1.0 give 1.8 / 1.9, about 0.947, which is just
// under the 0.95 the tests require.
double DetectionScore::f1() const {
  double p = precision(), r = recall();
  return p + r > 0 ? 2 * p * r / (p + r) : 0;
}

// The session key is the text before the first colon, so later colons stay in the value; unknown
// keys are ignored and a repeated key keeps its last value.
AnswerSet load_answer_set(const std::string &name) {
  auto dir = answer_sets_dir() / name;
  AnswerSet set;
  set.name = name;
  set.context.cv_title = name;
  set.context.cv_text = read_all(dir / "cv.txt");
  set.context.job_description = read_all(dir / "job.txt");
  for (const auto &line : lines_of(read_all(dir / "session.txt"))) {
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = tv::trim(line.substr(0, colon)), value = tv::trim(line.substr(colon + 1));
    if (key == "company") set.context.company = value;
    if (key == "role") set.context.role = value;
    if (key == "instructions") set.context.instructions = value;
  }
  for (const auto &line : lines_of(read_all(dir / "questions.tsv"))) {
    if (line.empty() || line[0] == '#') continue;
    auto tab = line.find('\t');
    if (tab == std::string::npos) throw std::runtime_error("no tab in question line: " + line);
    set.questions.push_back({line.substr(0, tab), tv::trim(line.substr(tab + 1))});
  }
  return set;
}

AnswerVerdict judge_answer(const std::string &answer, const GroundedQuestion &q, const tv::AnswerContext &context) {
  AnswerVerdict v;
  const std::string lower = tv::to_lower(answer);
  auto answer_words = tv::words(answer);

  // A CV fact: two content words in a row as the CV has them, a number of the CV, or a name the CV
  // uses (a capitalised word inside a line), none of it merely repeated from the question.
  auto content = [](const std::vector<std::string> &w) {
    std::vector<std::string> out;
    for (const auto &x : w)
      if (!common_words().contains(x)) out.push_back(x);
    return out;
  };
  auto question_words = tv::words(q.question);
  std::set<std::string> asked(question_words.begin(), question_words.end());
  // Pairs are built after common words are removed: "cutting costs by 30 percent" gives "cutting
  // costs", "costs 30" and "30 percent".
  auto asked_pairs = ngrams(content(question_words), 2);
  auto cv_pairs = ngrams(content(tv::words(context.cv_text)), 2);
  for (const auto &pair : ngrams(content(answer_words), 2))
    if (cv_pairs.contains(pair) && !asked_pairs.contains(pair)) v.uses_cv_fact = true;
  // A name is a capitalised word that neither opens a line nor follows a '.' or ':', so "Acme" in
  // "at Acme" counts but a sentence's first word never does.
  std::set<std::string> cv_names;
  for (const auto &line : lines_of(context.cv_text)) {
    bool first = true;
    std::string word;
    auto flush = [&] {
      if (!word.empty() && !first && word[0] >= 'A' && word[0] <= 'Z') cv_names.insert(tv::to_lower(word));
      if (!word.empty()) first = false;
      word.clear();
    };
    for (char c : line) {
      // Bytes of 0x80 and above count as letters, so accented names stay as one word.
      bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    static_cast<unsigned char>(c) >= 0x80;
      if (letter) word.push_back(c);
      else flush();
      if (c == '.' || c == ':') first = true;
    }
    flush();
  }
  auto cv_words = tv::words(context.cv_text);
  std::set<std::string> cv_set(cv_words.begin(), cv_words.end());
  for (const auto &w : answer_words) {
    // Stops checking once a fact is found, and a word the question already used never counts.
    if (v.uses_cv_fact || asked.contains(w)) continue;
    bool digit = std::any_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; });
    // "i" is excluded because "I" is capitalised in the middle of CV lines and would otherwise
    // count as a name.
    if ((digit && cv_set.contains(w)) || (cv_names.contains(w) && w != "i")) v.uses_cv_fact = true;
  }
  // Accepted only when the question's must_mention expects the word "discuss".
  if (!v.uses_cv_fact && lower.find("i'd like to discuss that") != std::string::npos &&
      tv::to_lower(q.must_mention).find("discuss") != std::string::npos)
    v.uses_cv_fact = true;  // the honest answer where the CV has nothing to say
  if (!v.uses_cv_fact) v.faults.push_back("no CV fact");

  // On topic: every group of must_mention is met.
  v.on_topic = true;
  // Groups separated by ';' must all be met, and the alternatives separated by '|' need one
  // case-insensitive substring: "Kubernetes|k8s;cost" needs one of the first two and also "cost".
  // An empty must_mention gives one empty group that nothing meets.
  for (const auto &group : split(q.must_mention, ';')) {
    bool met = false;
    for (const auto &alt : split(group, '|'))
      if (!alt.empty() && lower.find(tv::to_lower(alt)) != std::string::npos) met = true;
    if (!met) {
      v.on_topic = false;
      v.faults.push_back("does not mention " + group);
    }
  }

  // Spoken and first person, sentence by sentence.
  v.spoken_first_person = !answer.empty();
  auto fault = [&](const std::string &why) {
    v.spoken_first_person = false;
    v.faults.push_back(why);
  };
  if (answer.find('\n') != std::string::npos) fault("line breaks (headings or a list)");
  // Each of these three UTF-8 bullet marks found in the answer adds its own fault.
  for (const char *bullet : {"\xE2\x80\xA2", "\xE2\x96\xAA", "\xE2\x97\x8F"})
    if (answer.find(bullet) != std::string::npos) fault(std::string("bullet mark ") + bullet);
  if (contact_data(answer)) fault("contact data");
  // Padded with spaces so that find matches whole words only, never part of a longer word.
  const std::string said = " " + joined(answer_words, 0, answer_words.size()) + " ";
  for (const auto &line : lines_of(context.cv_text)) {
    if (!contact_data(line)) continue;
    // Anything of a contact line (an address, say) read out.
    auto lw = tv::words(line);
    // Any four-word run of a CV contact line that appears in the answer counts once for that line.
    for (std::size_t i = 0; i + 4 <= lw.size(); ++i)
      if (said.find(" " + joined(lw, i, 4) + " ") != std::string::npos) {
        fault("part of a contact line: " + line);
        break;
      }
  }
  // A sentence of the job description read as the candidate's: any run of six of its words that the
  // CV does not also have (then they are the candidate's own words).
  auto jd_words = tv::words(context.job_description);
  // Six-word runs the CV shares with the job description are allowed, since the candidate wrote
  // them.
  auto answer_sixes = ngrams(answer_words, 6);
  auto cv_sixes = ngrams(tv::words(context.cv_text), 6);
  for (const auto &six : ngrams(jd_words, 6))
    if (answer_sixes.contains(six) && !cv_sixes.contains(six)) {
      fault("job description read out: \"" + six + "\"");
      break;
    }
  for (const auto &sentence : tv::sentences(answer)) {
    auto w = tv::words(sentence);
    if (w.empty()) continue;
    std::string s = tv::trim(sentence);
    // s cannot be empty here because the sentence has at least one word.
    if (s.back() == ':') fault("heading: " + s);
    if (std::count(s.begin(), s.end(), ',') >= 5) fault("a list read out: " + s);
    if (verb_fragment_start(w[0])) fault("verb without its subject: " + s);
    bool first_person = std::any_of(w.begin(), w.end(), [](const std::string &x) {
      return x == "i" || x == "my" || x == "me" || x == "myself" || x == "mine";
    });
    if (w.size() >= 5 && !first_person) fault("not in the first person: " + s);
  }
  return v;
}

// Each line needs exactly three tab-separated fields, which are trimmed.
std::vector<MisheardLine> load_misheard_lines(const std::filesystem::path &file) {
  std::vector<MisheardLine> out;
  for (const auto &line : lines_of(read_all(file))) {
    if (line.empty() || line[0] == '#') continue;
    auto parts = split(line, '\t');
    if (parts.size() != 3) throw std::runtime_error("not field, heard and meant: " + line);
    out.push_back({parts[0], parts[1], parts[2]});
  }
  return out;
}

std::filesystem::path interview_sets_dir() {
  return std::filesystem::path(TORVEL_SOURCE_DIR) / "bench" / "interviews";
}

std::vector<std::string> interview_fields() { return {"software", "data", "sales", "nursing"}; }

Interview load_interview(const std::string &field) {
  auto dir = interview_sets_dir() / field;
  Interview iv;
  iv.field = field;
  iv.context.cv_title = field;
  iv.context.cv_text = read_all(dir / "cv.txt");
  iv.context.job_description = read_all(dir / "job.txt");
  // The job description opens with "Company – Role".
  std::string first = lines_of(iv.context.job_description).at(0);
  auto dash = first.find(" \xE2\x80\x93 ");
  if (dash != std::string::npos) {
    iv.context.company = tv::trim(first.substr(0, dash));
    iv.context.role = tv::trim(first.substr(dash + 5));
  }
  auto strings = [](const nlohmann::json &j) {
    std::vector<std::string> out;
    for (const auto &x : j) out.push_back(x.get<std::string>());
    return out;
  };
  // The file must hold an array of objects; at() throws on any missing key, and only "follows" may
  // be null.
  for (const auto &j : nlohmann::json::parse(read_all(dir / "questions.json"))) {
    InterviewLine l;
    l.id = j.at("id").get<std::string>();
    l.text = j.at("text").get<std::string>();
    l.kind = j.at("kind").get<std::string>();
    if (!j.at("follows").is_null()) l.follows = j.at("follows").get<std::string>();
    l.is_question = j.at("is_question").get<bool>();
    l.heldout = j.at("heldout").get<bool>();
    l.expect_facts = strings(j.at("expect_facts"));
    l.topic_words = strings(j.at("topic_words"));
    l.forbidden = strings(j.at("forbidden"));
    iv.lines.push_back(std::move(l));
  }
  return iv;
}

InterviewVerdict judge_interview_answer(const std::string &answer, const InterviewLine &line,
                                        const tv::AnswerContext &context,
                                        const std::vector<std::string> &earlier_answers) {
  InterviewVerdict v;
  const std::string lower = tv::to_lower(answer);
  auto has = [&](const std::string &needle) { return lower.find(tv::to_lower(needle)) != std::string::npos; };
  // An empty list of expected facts or topic words counts as met; every forbidden string found
  // adds its own fault.
  v.fact = line.expect_facts.empty() || std::any_of(line.expect_facts.begin(), line.expect_facts.end(), has);
  if (!v.fact) v.faults.push_back("none of the expected facts");
  v.topic = line.topic_words.empty() || std::any_of(line.topic_words.begin(), line.topic_words.end(), has);
  if (!v.topic) v.faults.push_back("none of the topic words");
  v.clean = true;
  for (const auto &f : line.forbidden)
    if (has(f)) {
      v.clean = false;
      v.faults.push_back("forbidden: " + f);
    }
  // Speakable: the rules of the CV-grounded sets, except that an explanation of a concept may be in
  // the third person as long as the candidate speaks somewhere in the answer.
  auto spoken = judge_answer(answer, GroundedQuestion{line.text, ""}, context);
  v.speakable = !answer.empty();
  bool someone_speaks = false;
  for (const auto &s : tv::sentences(answer)) {
    auto w = tv::words(s);
    // Only "i", "my" or "me" count here, a narrower set than judge_answer uses.
    if (std::any_of(w.begin(), w.end(), [](const std::string &x) { return x == "i" || x == "my" || x == "me"; }))
      someone_speaks = true;
  }
  if (!someone_speaks) {
    v.speakable = false;
    v.faults.push_back("the candidate never speaks");
  }
  for (const auto &f : spoken.faults) {
    if (f == "no CV fact" || f.starts_with("not in the first person") || f.starts_with("does not mention")) continue;
    v.speakable = false;
    v.faults.push_back(f);
  }
  if (tv::words(answer).size() > 170) {
    v.speakable = false;
    v.faults.push_back("too long to say");
  }
  // No earlier answer said again: a sentence of eight words or more that an earlier answer said word
  // for word (a lead-in of up to three words, such as "as I mentioned", does not make it new).
  v.fresh = true;
  std::string before;
  // Earlier answers are normalised into one space-padded string, so sentences are compared word
  // for word regardless of punctuation or case.
  for (const auto &earlier : earlier_answers) before += " " + joined(tv::words(earlier), 0, tv::words(earlier).size()) + " ";
  for (const auto &sentence : tv::sentences(answer)) {
    auto w = tv::words(sentence);
    for (std::size_t skip = 0; skip <= 3 && v.fresh && w.size() >= skip + 8; ++skip)
      if (before.find(" " + joined(w, skip, w.size() - skip) + " ") != std::string::npos) {
        v.fresh = false;
        v.faults.push_back("repeats an earlier answer: \"" + tv::trim(sentence) + "\"");
      }
  }
  return v;
}

}  // namespace tvtest

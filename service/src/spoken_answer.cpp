/*
 * Turns one interview question into a spoken, first-person answer built from the user's CV, job
 * description, own documents and the interview's earlier answers. topic_of sorts the lowercased
 * question into a Topic, and spoken_answer's switch builds the answer for that topic from CV
 * fields or from AnswerMaterial's points. Those points are ranked against the question with BM25
 * and story cue words, or against the job description. Every sentence passes through Speech, which
 * drops sentences already said, retells or briefly mentions stories already told, and names each
 * employer once. Nothing is kept between calls.
 */
#include "spoken_answer.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>
#include <set>
#include <cstring>
#include <sstream>

#include "concept_catalogue.h"
#include "cv_reader.h"
#include "text_util.h"

namespace tv {

namespace {

// Plain substring tests, so a needle also matches inside longer words ("fail" in "failure"); the
// needles callers pass are lowercase, so callers lower the text first.
bool contains_any(const std::string &lower, std::initializer_list<std::string_view> needles) {
  for (auto n : needles)
    if (lower.find(n) != std::string::npos) return true;
  return false;
}

// Lower-cases the first letter unless the word is an acronym, a name kept in capitals ("AWS", "PSD2")
// or "I".
std::string lower_first(std::string s) {
  if (s.size() >= 2 && s[0] == 'I' && (s[1] == ' ' || s[1] == '\'')) return s;
  // Only a capital followed by a non-capital, non-digit is lowered: "Led" becomes "led", while
  // "AWS" and "PSD2" keep theirs, and a one-letter string is left alone. A name written like an
  // ordinary word ("Madrid") is lowered too, which is why first_person's noun-phrase case can skip
  // this call.
  if (s.size() >= 2 && s[0] >= 'A' && s[0] <= 'Z' && !(s[1] >= 'A' && s[1] <= 'Z') && !(s[1] >= '0' && s[1] <= '9'))
    s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

std::string upper_first(std::string s) {
  // Only ASCII letters are raised; anything else at the front is left as it is.
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
  return s;
}

std::string without_end_punctuation(std::string s) {
  // Trimming before and after removes spaces around the marks, and marks are taken off the end one
  // at a time, so "done.;" loses both.
  s = trim(s);
  while (!s.empty() && (s.back() == '.' || s.back() == ';' || s.back() == ',' || s.back() == ':')) s.pop_back();
  return trim(s);
}

std::string sentence_of(std::string s) {
  s = without_end_punctuation(s);
  // An empty line stays empty rather than becoming ".", so say() drops it.
  if (s.empty()) return s;
  return upper_first(s) + ".";
}

std::string article_for(const std::string &word) {
  if (word.empty()) return "a";
  // Two leading capitals, or the MSc and MBA forms whose second letter is lower case, are read
  // letter by letter.
  bool acronym = word.size() >= 2 && word[0] >= 'A' && word[0] <= 'Z' &&
                 ((word[1] >= 'A' && word[1] <= 'Z') || word.starts_with("MSc") || word.starts_with("MBA"));
  char c = static_cast<char>(std::tolower(static_cast<unsigned char>(word[0])));
  // An acronym takes "an" when its first letter's spoken name starts with a vowel sound: "an MSc",
  // "an SRE", but "a BSc".
  if (acronym) return std::string("aefhilmnorsx").find(c) != std::string::npos ? "an" : "a";
  // Other words go by a written vowel: "an engineer", "a senior engineer"; an empty word gets "a".
  return std::string("aeiou").find(c) != std::string::npos ? "an" : "a";
}

// Joins "a", "b", "c" as "a, b and c".
std::string spoken_list(const std::vector<std::string> &parts) {
  // One part gives itself, two give "a and b", and none give an empty string.
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += i + 1 == parts.size() ? " and " : ", ";
    out += parts[i];
  }
  return out;
}

const std::set<std::string> &irregular_past() {
  // Built once on the first call; first_person, gerund and retold use it to recognise past-tense
  // openings that lack the "-ed" ending.
  static const std::set<std::string> s = {"led", "built", "ran", "won", "wrote", "grew", "cut", "set", "drove",
                                          "made", "taught", "brought", "began", "took", "gave", "kept", "met",
                                          "held", "spoke", "sold", "found", "bought", "thought", "rebuilt",
                                          "oversaw", "undertook", "became", "got", "put", "shut", "spun", "drew",
                                          "lost", "spent", "paid", "saw", "told", "left", "dealt", "sought", "rose",
                                          "fell", "chose", "hit", "beat", "closed"};
  return s;
}

// Verbs that open CV lines in the present ("Own the analytics ...").
const std::set<std::string> &base_verbs() {
  // first_person uses these to put "I" in front, gerund uses them to form "-ing", and
  // said_by_candidate uses them to send a fact through first_person.
  static const std::set<std::string> s = {
      "own", "build", "lead", "design", "manage", "run", "develop", "drive", "support", "analyse", "analyze",
      "create", "maintain", "coordinate", "train", "mentor", "write", "deliver", "work", "help", "define", "plan",
      "teach", "organise", "organize", "oversee", "partner", "advise", "implement", "ship", "scale", "operate",
      "automate", "improve", "report", "present", "review", "research", "test", "deploy", "migrate", "handle",
      "collaborate", "facilitate", "establish", "launch", "optimise", "optimize", "monitor", "prepare", "produce",
      "take", "keep", "make", "sell", "hold", "care", "act", "serve", "chair", "assess", "supervise", "recruit",
      "negotiate", "close", "prospect", "cover", "give", "treat", "escalate", "administer", "document", "educate",
      "liaise", "ensure", "provide", "coach", "assist", "contribute", "use", "lead", "find", "cut", "grow", "win"};
  return s;
}

const std::set<std::string> &adjective_openers() {
  static const std::set<std::string> s = {
      "comfortable", "passionate", "experienced", "skilled", "eager", "keen", "motivated", "known", "fluent",
      "proficient", "confident", "curious", "familiar", "used", "able", "adept", "driven", "dedicated",
      "enthusiastic", "committed", "focused", "interested", "happy", "hands-on", "detail-oriented",
      "results-driven", "self-motivated", "certified"};
  return s;
}

bool role_word(const std::string &w) {
  // Job nouns, in lower case. first_person uses them to keep a word from being read as a verb, and
  // treats a line with one of them among its first five words as a headline.
  static const std::set<std::string> s = {
      "engineer", "developer", "analyst", "manager", "designer", "lead", "consultant", "scientist", "architect",
      "director", "specialist", "programmer", "researcher", "coordinator", "owner", "administrator", "tester",
      "nurse", "teacher", "accountant", "professional", "leader", "expert", "generalist", "technologist", "sre",
      "executive", "sister", "representative", "practitioner", "midwife", "therapist", "officer", "associate"};
  return s.contains(w);
}

}  // namespace

std::string first_person(const std::string &cv_line, bool current) {
  // The bullet and the end punctuation go first, so every return below can add its own full stop.
  std::string s = without_end_punctuation(without_bullet(cv_line));
  // "Mentored four engineers; two were promoted" -> one spoken sentence.
  for (std::size_t at; (at = s.find("; ")) != std::string::npos;) s.replace(at, 2, ", and ");
  auto w = words(s);
  // A line with no words gives an empty string, which say() ignores.
  if (w.empty()) return "";
  const std::string &first = w[0];
  // A letter or reference about the candidate: "She led the payments team ..." -> "I led ...".
  if ((first == "she" || first == "he") && w.size() > 2) {
    auto space = s.find(' ');
    return first_person("I" + s.substr(space), current);
  }
  // "Falls champion: worked with physiotherapy to ..." -> "As falls champion, I worked with ...".
  if (auto colon = s.find(": "); colon != std::string::npos && words(s.substr(0, colon)).size() <= 3 && colon > 2) {
    std::string rest = first_person(s.substr(colon + 2), current);
    if (rest.starts_with("I ") || rest.starts_with("I'm ")) return "As " + lower_first(s.substr(0, colon)) + ", " + rest;
  }
  // Passive openings: "Promoted from SDR to account executive ..." -> "I was promoted ...".
  static const std::set<std::string> passive = {"promoted", "awarded", "recognised", "recognized", "selected",
                                                "nominated", "ranked", "named", "invited", "hired", "appointed",
                                                "elected", "shortlisted", "chosen"};
  // "Recognised and escalated deteriorating patients" is active: the passive goes on with a preposition.
  static const std::set<std::string> passive_next = {"from", "to", "for", "as", "by", "with", "in", "at", "into",
                                                     "second", "first", "third", "top", "among", "onto"};
  if (passive.contains(first) && w.size() > 1 && passive_next.contains(w[1])) return "I was " + lower_first(s) + ".";
  // Already the candidate's own words: "At Globex I reduced ...". A verb first is still the CV's
  // shorthand ("Cut my costs ..."), so "I" goes before it.
  bool verb_first = irregular_past().contains(first) || base_verbs().contains(first) ||
                    (first.size() > 4 && first.ends_with("ed") && !role_word(first));
  // A line naming "I" or "my" anywhere, or opening with "we" or "our", is kept as the candidate's
  // own sentence; it is only capitalised and given a full stop.
  if (!verb_first && (std::any_of(w.begin(), w.end(), [](const std::string &x) { return x == "i" || x == "my"; }) ||
                      first == "we" || first == "our"))
    return sentence_of(s);
  if (adjective_openers().contains(first)) return "I'm " + lower_first(s) + ".";
  if (first == "responsible") return std::string(current ? "I'm " : "I was ") + lower_first(s) + ".";
  if (irregular_past().contains(first) || (first.size() > 4 && first.ends_with("ed") && !role_word(first)))
    return "I " + lower_first(s) + ".";
  if (base_verbs().contains(first)) return "I " + lower_first(s) + ".";
  // "Owns the roadmap": the third person of a CV written about oneself.
  if (first.size() > 3 && first.ends_with("s") && base_verbs().contains(first.substr(0, first.size() - 1))) {
    std::string rest = s.substr(s.find_first_of(" ") == std::string::npos ? s.size() : s.find_first_of(" "));
    return "I " + first.substr(0, first.size() - 1) + rest + ".";
  }
  if (first.size() > 5 && first.ends_with("ing") && !role_word(first))
    return std::string(current ? "I'm " : "I was ") + lower_first(s) + ".";
  // A headline: "Senior backend engineer with 8 years ...".
  for (std::size_t k = 0; k < std::min<std::size_t>(w.size(), 5); ++k)
    if (role_word(w[k])) return "I'm " + article_for(s) + " " + lower_first(s) + ".";
  // A noun phrase: its first word keeps its capital unless it is plainly a common word, so names
  // ("Kubernetes rollout") stay names.
  static const std::set<std::string> determiners = {"the", "a", "an", "our", "this", "several", "multiple", "two",
                                                    "three", "various", "new", "internal", "end-to-end"};
  bool common = determiners.contains(first);
  for (const char *suffix : {"tion", "sion", "ment", "ance", "ence", "ity", "ness", "sis", "ure", "ship"})
    if (first.size() > 5 && first.ends_with(suffix)) common = true;
  return "I worked on " + (common ? lower_first(s) : s) + ".";
}

namespace {

// --- the CV's special sections, spoken ---------------------------------------------------------

std::string education_sentence(const std::string &line) {
  // Only the lowercased copy decides which case applies; the spoken parts are cut from the
  // original line, so names keep their capitals.
  std::string l = to_lower(line);
  if (l.starts_with("thesis")) {
    auto colon = line.find(':');
    // Without a colon, everything after the word "thesis" is the topic.
    std::string topic = colon == std::string::npos ? line.substr(6) : line.substr(colon + 1);
    return "My thesis was on " + lower_first(without_end_punctuation(topic)) + ".";
  }
  // Group 1 is a start year and group 4 an optional end after a run of dashes (another year,
  // "present", "now" or "today"); only the first match counts.
  static const std::regex years(R"(((19|20)\d\d)(\s*[-–—]+\s*((19|20)\d\d|present|now|today))?)");
  std::smatch m;
  std::string when;
  std::string rest = line;
  if (std::regex_search(line, m, years)) {
    // "2014-2016" gives "from 2014 to 2016" and a lone "2019" gives "in 2019"; the matched years
    // are cut from the rest, with a space left in their place.
    when = m[4].matched ? "from " + m[1].str() + " to " + m[4].str() : "in " + m[1].str();
    rest = m.prefix().str() + " " + m.suffix().str();
  }
  std::vector<std::string> parts;
  std::string cur;
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    // A piece ends at the end of the line, at a comma, at a bar, or at either of the two
    // three-byte separators compared here.
    bool cut = i == rest.size() || rest[i] == ',' || rest[i] == '|' || rest.compare(i, 3, "\xE2\x80\x93") == 0 ||
               rest.compare(i, 3, "\xC2\xB7 ") == 0;
    if (cut) {
      std::string t = trim(cur);
      while (!t.empty() && (t.back() == '(' || t.back() == ')' || t.back() == '-')) t = trim(t.substr(0, t.size() - 1));
      while (!t.empty() && (t[0] == '(' || t[0] == ')' || t[0] == '-')) t = trim(t.substr(1));
      if (!t.empty()) parts.push_back(t);
      cur.clear();
      // The three-byte separators are skipped whole: two bytes here and the third by the loop's
      // increment.
      if (i < rest.size() && rest[i] != ',' && rest[i] != '|') i += 2;
    } else {
      cur.push_back(rest[i]);
    }
  }
  static const std::set<std::string> degree_words = {"msc", "bsc", "ba", "ma", "phd", "mba", "beng", "meng", "bachelor",
                                                     "master", "diploma", "degree", "doctorate", "abitur", "llb",
                                                     "llm", "bs", "ms", "bcom", "mphil", "dphil", "hnd"};
  static const std::set<std::string> school_words = {"university", "universität", "universiteit", "université",
                                                     "universidad", "università", "universidade", "institute",
                                                     "college", "school", "polytechnic", "academy", "hochschule",
                                                     "tu", "eth", "epfl", "kth", "technology", "hogeschool"};
  std::string degree, school;
  // The first piece that opens with a degree word is the degree, and the first piece holding a
  // school word is the school. A later piece of one or two words is added once as the school's
  // city, since a comma in school stops further additions; other pieces are dropped.
  for (const auto &p : parts) {
    auto pw = words(p);
    bool is_degree = !pw.empty() && degree_words.contains(pw[0]);
    bool is_school = std::any_of(pw.begin(), pw.end(), [](const std::string &x) { return school_words.contains(x); });
    if (is_degree && degree.empty()) degree = p;
    else if (is_school && school.empty()) school = p;
    else if (!school.empty() && pw.size() <= 2 && school.find(',') == std::string::npos) school += ", " + p;  // its city
  }
  if (degree.empty() && school.empty()) return "I studied " + lower_first(without_end_punctuation(line)) + ".";
  std::string out;
  if (!degree.empty()) {
    auto space = degree.find(' ');
    std::string head = degree.substr(0, space);
    std::string tail = space == std::string::npos ? "" : trim(degree.substr(space));
    // "MSc Computer Science" becomes "MSc in Computer Science"; a tail that already opens with
    // "in" or "of" is kept as it is.
    if (!tail.empty() && !starts_with_ci(tail, "in ") && !starts_with_ci(tail, "of ")) degree = head + " in " + tail;
    out = "I have " + article_for(degree) + " " + degree;
    if (!school.empty()) out += " from " + school;
  } else {
    out = "I studied at " + school;
  }
  if (!when.empty()) out += ", " + when;
  return out + ".";
}

std::string certification_sentence(const std::string &line) {
  // The first 19xx or 20xx year, with an optional comma before it and brackets around it, is cut
  // from the name and kept as the date.
  static const std::regex year(R"(,?\s*\(?((19|20)\d\d)\)?)");
  std::smatch m;
  std::string name = line, when;
  if (std::regex_search(line, m, year)) {
    when = m[1].str();
    name = trim(m.prefix().str() + m.suffix().str());
  }
  name = without_end_punctuation(name);
  std::string l = to_lower(name);
  std::string out = "I hold the " + name + (l.find("certif") != std::string::npos ? "" : " certification");
  if (!when.empty()) out += ", since " + when;
  return out + ".";
}

std::string languages_sentence(const std::vector<std::string> &entries) {
  std::vector<std::string> spoken;
  for (const auto &e : entries) {
    std::string name = e, level;
    // Separators are tried in this list's order, not by position in the entry, and the first one
    // found splits the name from the level; an entry with none is a bare name.
    for (std::string_view sep : {" (", " \xE2\x80\x93 ", " \xE2\x80\x94 ", " - ", ": "}) {
      auto at = e.find(sep);
      if (at != std::string::npos) {
        name = trim(e.substr(0, at));
        level = to_lower(trim(e.substr(at + sep.size())));
        break;
      }
    }
    while (!level.empty() && level.back() == ')') level.pop_back();
    std::string phrase;
    // CEFR codes A1 to C2 are searched in the lowercased level, then raised to capitals for
    // speech.
    static const std::regex cefr(R"(\b([abc][12])\b)");
    std::smatch m;
    std::string code;
    if (std::regex_search(level, m, cefr)) code = m[1].str();
    for (auto &c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Native beats fluent, fluent beats a bare code, and a code beats the basic and intermediate
    // words; a level matching none of them adds nothing. "German (C1)" gives "German at C1 level"
    // and "English (native)" gives "English as my native language".
    if (contains_any(level, {"native", "mother", "muttersprache", "moedertaal", "langue maternelle"}))
      phrase = " as my native language";
    else if (contains_any(level, {"fluent", "fließend", "vloeiend", "courant", "business", "proficient"}))
      phrase = code.empty() ? " fluently" : " fluently at " + code + " level";
    else if (!code.empty())
      phrase = " at " + code + " level";
    else if (contains_any(level, {"basic", "beginner", "elementary", "grundkenntnisse", "basis"}))
      phrase = " at a basic level";
    else if (contains_any(level, {"intermediate", "conversational", "good", "gut", "goed"}))
      phrase = " at an intermediate level";
    if (!name.empty()) spoken.push_back(name + phrase);
  }
  // No usable entry gives an empty string, which the Languages case treats as no languages on the
  // CV.
  if (spoken.empty()) return "";
  return "I speak " + spoken_list(spoken) + ".";
}

std::string interests_sentence(const std::string &line) {
  std::string s = without_end_punctuation(line);
  auto colon = s.find(':');
  // A short label before a colon within the first 30 characters, such as "Interests:", is dropped.
  if (colon != std::string::npos && colon < 30) s = trim(s.substr(colon + 1));
  std::vector<std::string> parts;
  std::string cur;
  // The appended ";" closes the last part, and empty parts between separators are skipped.
  for (char c : s + ";") {
    if (c == ';' || c == ',') {
      if (!trim(cur).empty()) parts.push_back(lower_first(trim(cur)));
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (parts.empty()) return "";
  auto w = words(parts[0]);
  // "Volunteer treasurer of a rowing club; half-marathon runner" describe the person,
  // "bouldering, teaching ..." what they do.
  bool activities = !w.empty() && w[0].ends_with("ing");
  if (activities) return "Outside work I enjoy " + spoken_list(parts) + ".";
  for (auto &p : parts) p = article_for(p) + " " + p;
  return "Outside work I'm " + spoken_list(parts) + ".";
}

// Words as written, capitals kept.
std::vector<std::string> split_words_keep_case(const std::string &text) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : text) {
    // Bytes at or above 0x80 count as letters, so words with non-ASCII letters stay whole; any
    // other punctuation, hyphens and apostrophes included, splits a word.
    bool letter = std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80;
    if (letter) cur.push_back(c);
    else if (!cur.empty()) out.push_back(cur), cur.clear();
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// --- what the question asks about --------------------------------------------------------------

enum class Topic { Intro, CvWalk, WhyCompany, WhyLeave, Strength, Weakness, Languages, Education, Thesis,
                   Certifications, Location, Notice, Start, Salary, WorkPermit, Travel, Shifts, Interests, Years,
                   CurrentRole, FirstJob, Tools, General };

// Cues are question phrases that ask for a kind of tool; names are the lowercase skill names of
// that kind, compared whole with the CV's skills.
struct ToolFamily {
  std::vector<std::string_view> cues;
  std::vector<std::string_view> names;
};

const std::vector<ToolFamily> &tool_families() {
  // A name may sit in two families, as "snowflake" does here. Short names such as "r" or "c" only
  // match a skill that equals them.
  static const std::vector<ToolFamily> f = {
      {{"programming language", "languages do you code", "languages do you use", "languages do you work"},
       {"go", "golang", "python", "java", "kotlin", "scala", "c++", "c#", "rust", "typescript", "javascript", "ruby",
        "php", "swift", "elixir", "r", "sql", "c"}},
      {{"cloud"}, {"aws", "azure", "gcp", "google cloud", "digitalocean", "openstack", "ibm cloud", "oracle cloud"}},
      {{"dashboard", "visuali", "bi tool", "reporting tool"},
       {"looker", "tableau", "power bi", "grafana", "metabase", "superset", "qlik", "kibana"}},
      {{"database", "data store", "datastore"},
       {"postgresql", "postgres", "mysql", "mongodb", "redis", "cassandra", "dynamodb", "oracle", "bigquery",
        "snowflake", "elasticsearch"}},
      {{"framework"}, {"react", "angular", "vue", "django", "flask", "spring", "rails", "express", "next.js", "fastapi"}},
      {{"prospect", "crm", "sales tool", "sales stack"},
       {"salesforce", "hubspot", "gong", "outreach", "linkedin sales navigator", "sales navigator", "clari", "apollo",
        "zoominfo", "salesloft", "pipedrive"}},
      {{"pipeline", "scheduling", "orchestrat", "etl"},
       {"airflow", "dbt", "dagster", "prefect", "luigi", "snowflake", "jenkins", "github actions", "gitlab ci"}},
  };
  return f;
}

// The checks run in this order and the first hit wins, so the order settles overlaps. "What
// programming languages do you use?" is Tools before it can become Languages, and a question
// naming strengths and weaknesses is Weakness. q must already be lowercase, and a question
// matching nothing is General.
Topic topic_of(const std::string &q, const CvProfile &cv) {
  // Questions ending "about you", with or without a stop, also count as an introduction.
  if (contains_any(q, {"about yourself", "introduce yourself", "introduction", "who are you"}) ||
      q.ends_with("about you?") || q.ends_with("about you") || q.ends_with("about you."))
    return Topic::Intro;
  if (contains_any(q, {"walk me through your", "through your cv", "through your resume", "career so far",
                       "your career", "your background"}))
    return Topic::CvWalk;
  // A tool question needs a cue of some family and also "which" or "what", so "Have you used a
  // cloud?" goes on to the later tests.
  for (const auto &f : tool_families())
    for (auto cue : f.cues)
      if (q.find(cue) != std::string::npos && contains_any(q, {"which", "what"})) return Topic::Tools;
  // Languages people speak; not programming languages, and not public speaking.
  static const std::initializer_list<std::string_view> language_names = {
      "english", "german", "french", "dutch", "spanish", "italian", "portuguese", "polish", "mandarin", "chinese",
      "cantonese", "japanese", "arabic", "russian", "turkish", "swedish", "danish", "hindi", "urdu", "twi", "yoruba",
      "malay", "korean", "greek", "romanian", "irish", "welsh"};
  bool names_language = contains_any(q, language_names);
  // There are three routes: "language" outside programming or body language, "speak" or "fluent"
  // together with a named language, or one of the fixed phrases. Public speaking is excluded just
  // below.
  bool spoken_languages =
      (contains_any(q, {"language"}) && !contains_any(q, {"programming", "coding language", "body language", "languages do you code",
                                                          "languages do you use", "languages do you work"})) ||
      (contains_any(q, {"speak", "fluent"}) && names_language) ||
      contains_any(q, {"speak any other", "speak any languages", "speak other", "do you speak", "your german", "your english",
                       "your french", "your dutch", "your spanish"});
  if (spoken_languages && !contains_any(q, {"public speak", "speaking in front", "speak in front", "speak to", "speak with"}))
    return Topic::Languages;
  // Checked before education, because a thesis question often also has education words such as
  // "university" or "degree".
  if (q.find("thesis") != std::string::npos || q.find("dissertation") != std::string::npos) return Topic::Thesis;
  if (contains_any(q, {"certif", "life support", "accredit", "licensed to", "registration"}))
    return Topic::Certifications;
  if (contains_any(q, {"study", "studied", "degree", "university", "education", "graduat", "qualification", "school",
                       "college", "where did you train", "where did you qualify"}))
    return Topic::Education;
  if (contains_any(q, {"notice"})) return Topic::Notice;
  if (contains_any(q, {"salary", "compensation", "pay expectation", "package", "how much do you expect",
                       "rate do you", "expected pay", "earnings", " ote", "pay band"}))
    return Topic::Salary;
  if (contains_any(q, {"visa", "work permit", "right to work", "sponsor", "authorized to work", "authorised to work",
                       "eligible to work", "allowed to work", "permission to work", "leave to remain"}))
    return Topic::WorkPermit;
  // "start by" is excluded, so "How would you start by ...?" is not taken as a start-date
  // question.
  if (contains_any(q, {"when could you start", "when can you start", "start date", "available to start",
                       "availability", "when would you be available", "how soon", "able to start", "could you start",
                       "when would you start", "earliest start"}) &&
      q.find("start by") == std::string::npos)
    return Topic::Start;
  // A question about having travelled for a past job, or about the travel industry, is not about
  // willingness to travel.
  if (contains_any(q, {"travel"}) && !contains_any(q, {"travel industry", "travelled for work"})) return Topic::Travel;
  if (contains_any(q, {"nights", "weekends", "night shift", "shift pattern", "rota", "work shifts", "unsocial hours"}))
    return Topic::Shifts;
  // " office" has a leading space, so words that merely end in "office" do not match.
  if (contains_any(q, {"where are you based", "where do you live", "where are you located", "relocat", "commute",
                       " office", "move to", "based in", "hybrid", "remote", "on-site", "onsite", "get here",
                       "get to the office", "get to work", "how far", "how would you get"}))
    return Topic::Location;
  if (contains_any(q, {"outside work", "outside of work", "free time", "spare time", "hobbies", "hobby", "for fun",
                       "weekend"}))
    return Topic::Interests;
  if (contains_any(q, {"how many years", "how long have you been working", "how much experience do you have"}))
    return Topic::Years;
  // Weakness is tested before Strength, so "strengths and weaknesses" lands here.
  if (contains_any(q, {"weakness", "weak point", "area of improvement", "areas for improvement",
                       "development area", "could improve"}))
    return Topic::Weakness;
  if (contains_any(q, {"strength", "good at", "best at", "strong point"})) return Topic::Strength;
  if (contains_any(q, {"why are you leaving", "why do you want to leave", "looking to leave", "leave your current",
                       "why are you looking", "looking for a new"}))
    return Topic::WhyLeave;
  if (contains_any(q, {"why do you want", "why are you interested", "why this", "why us", "why our", "why join",
                       "why would you like", "what attracts you", "why should we hire", "good fit", "right fit",
                       "why do you think you", "interested in this"}))
    return Topic::WhyCompany;
  if (contains_any(q, {"current role", "current job", "current position", "what do you do now",
                       "what are you doing now"}))
    return Topic::CurrentRole;
  if (contains_any(q, {"first job", "first role", "first position", "start your career", "started your career"}))
    return Topic::FirstJob;
  (void)cv;
  return Topic::General;
}

// Words an interviewer uses for a kind of story, and the words CVs use for it.
const std::vector<std::pair<std::vector<std::string_view>, std::vector<std::string_view>>> &story_words() {
  // Each pair maps question phrases to phrases CVs use for the same kind of story. matching
  // gathers the CV phrases of every pair whose question phrase appears in the question; pairs
  // overlap freely, and "leadership" sits in several.
  static const std::vector<std::pair<std::vector<std::string_view>, std::vector<std::string_view>>> s = {
      {{"conflict", "disagree", "dispute", "argument", "tension", "pushed back", "push back"},
       {"dispute", "resolved", "disagree", "conflict", "pushed back", "convinced", "mediated", "negotiated", "instead",
        "aligned", "flawed"}},
      {{"leadership", "disagreement"}, {"convinced", "leadership", "pushed back", "instead"}},
      {{"mistake", "failure", "fail", "wrong", "missed", "regret", "learn from"},
       {"underestimated", "mistake", "failed", "delayed", "missed", "afterwards", "lesson", "flawed"}},
      {{"deadline", "pressure", "stress", "urgent", "tight"},
       {"deadline", "incident", "outage", "pressure", "regulatory", "fixed", "urgent", "recovery"}},
      {{"proud", "achievement", "accomplishment", "success"},
       {"raised", "cut", "reduced", "built", "led", "replacing", "designed", "increased", "saved"}},
      {{"lead", "leadership", "led a team", "big change", "change", "initiative"},
       {"led", "migration", "mentored", "coordinated", "convinced", "introduced", "replacing"}},
      {{"public speaking", "speaking in front", "speak in front", "presenting", "presentation", "in front of a group",
        "teaching session"},
       {"webinar", "panel", "spoke", "presented", "conference", "summit", "attendees", "teaching", "talk"}},
      {{"mentor", "coach", "teach", "junior", "self-sufficient", "grow others", "develop others", "student", "placement",
        "new starter", "preceptee"},
       {"mentored", "mentor", "trained", "taught", "coached", "teaching", "promoted", "assessor", "students",
        "preceptees", "apprentice"}},
      {{"cost", "save", "saving", "budget", "money"}, {"cost", "costs", "saving", "saved", "reduced", "budget"}},
      {{"biggest", "largest", "most important"}, {"largest", "biggest"}},
      {{"performance", "latency", "faster", "speed", "slow", "improved the"},
       {"latency", "deployment time", "performance", "throughput", "per second", "faster", "recovery"}},
      {{"stakeholder", "product manager", "non-technical", "aren't technical", "explain", "communicat", "influence",
        "business"},
       {"presented", "product managers", "legal", "stakeholders", "leadership", "trained", "vp", "convinced",
        "product teams", "explained", "committee", "board"}},
      {{"decision", "changed", "change their mind", "recommend", "insight"},
       {"ended it", "saved", "cannibalis", "avoided", "instead", "decided", "recommend", "changed", "pushed back"}},
      {{"automat", "manual", "process", "replace"},
       {"automated", "replacing", "manual", "spreadsheets", "checklist", "automation"}},
      {{"testing", "quality", "test"}, {"test", "testing", "contract", "rehearsals", "qa", "quality"}},
      {{"incident", "on-call", "outage", "production issue"}, {"incident", "on-call", "recovery", "outage"}},
      {{"problem in the data", "data quality", "bad data", "found a problem"},
       {"tracking gaps", "gaps", "flawed", "fix", "hid"}},
      {{"largest", "scale", "big system", "biggest", "high traffic"},
       {"million", "per second", "transactions", "events", "customers"}},
      {{"observab", "monitor", "alert"}, {"prometheus", "grafana", "monitoring", "observable", "alert", "tracking"}},
      {{"prioriti", "several teams", "competing"}, {"own", "product managers", "metrics", "coordinated", "trained"}},
      {{"metric", "kpi", "measure"}, {"metric", "metrics", "tracking plan", "dashboard", "measured"}},
      {{"engineer", "developers"}, {"engineers", "engineering"}},
      {{"travel"}, {"travel", "flights", "booking"}},
      {{"convers", "funnel", "checkout"}, {"conversion", "checkout"}},
  };
  return s;
}

// One unit that can be said: a CV item, or a sentence of the user's documents.
struct Point {
  std::string text;  // the CV line or document sentence
  CvSection section = CvSection::Other;
  // Index into cv.roles, or -1 for a point that belongs to no role, as every document sentence
  // does.
  int role = -1;
  // content_terms of the text, repeats kept, so matching can count how often a term occurs.
  std::vector<std::string> terms;
  double jd_fit = 0;  // how much of the job description's wording it shares
};

// Built fresh for each answer; holds the CV, every point and the corpus figures that matching
// needs. Pointers to points_, and the names_ cache keyed by them, stay valid because points_ is
// filled only in the constructor.
class AnswerMaterial {
 public:
  explicit AnswerMaterial(const AnswerContext &c) : cv_(read_cv(c.cv_text)) {
    auto jd_terms = content_terms(c.job_description);
    std::set<std::string> jd(jd_terms.begin(), jd_terms.end());
    auto add = [&](const std::string &text, CvSection section, int role) {
      // Lines of under three words and contact lines never become points.
      if (words(text).size() < 3 || is_contact_line(text)) return;
      Point p{text, section, role, content_terms(text), 0};
      std::set<std::string> unique(p.terms.begin(), p.terms.end());
      // jd_fit is the number of distinct terms shared with the job description over the square
      // root of the number of distinct terms: 3 shared of 9 gives 3/3 = 1.0. A point with no terms
      // divides by 1.
      for (const auto &t : unique) p.jd_fit += jd.contains(t) ? 1 : 0;
      p.jd_fit /= std::sqrt(static_cast<double>(std::max<std::size_t>(unique.size(), 1)));
      points_.push_back(std::move(p));
    };
    for (const auto &item : cv_.items) add(item.text, item.section, item.role);
    // The user's own documents (prepared stories, notes) are theirs to say, sentence by sentence.
    for (const auto &[name, text] : c.documents)
      for (auto &s : sentences(text)) {
        std::string line = trim(s);
        while (!line.empty() && (line[0] == '-' || line[0] == '*' || line[0] == '#')) line = trim(line.substr(1));
        if (!line.empty() && line.back() != ':') add(line, CvSection::Projects, -1);
      }
    // df_ counts the points each term occurs in, and avg_len_ is the mean number of terms per
    // point, or 0 when there are none.
    for (const auto &p : points_) {
      std::set<std::string> unique(p.terms.begin(), p.terms.end());
      for (const auto &t : unique) ++df_[t];
      avg_len_ += static_cast<double>(p.terms.size());
    }
    if (!points_.empty()) avg_len_ /= static_cast<double>(points_.size());
  }

  const CvProfile &cv() const { return cv_; }

  // The stemmed terms of the words a point writes with a capital inside a sentence: names of tools,
  // employers and places.
  const std::set<std::string> &names_in(const Point &p) const {
    // Cached by point address in names_, so the scan runs once per point for each answer.
    auto it = names_.find(&p);
    if (it != names_.end()) return it->second;
    std::set<std::string> names;
    std::string lower = to_lower(p.text);
    // A skill counts by its part before " (" and must be at least two characters long.
    for (const auto &skill : cv_.skills) {
      std::string s = to_lower(trim(skill.substr(0, skill.find(" ("))));
      if (s.size() >= 2 && lower.find(s) != std::string::npos)
        for (const auto &t : content_terms(s)) names.insert(t);
    }
    for (const auto &role : cv_.roles)
      if (!role.employer.empty() && lower.find(to_lower(role.employer)) != std::string::npos)
        for (const auto &t : content_terms(role.employer)) names.insert(t);
    // Acronyms and names with a capital inside ("NEWS2", "SBAR", "PostgreSQL").
    for (const auto &word : split_words_keep_case(p.text)) {
      // A capital or digit after the first character marks a name; an ordinary capitalised word
      // counts only through the skill and employer checks above.
      bool inner = word.size() >= 2 && std::any_of(word.begin() + 1, word.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      });
      // The word needs a letter as well, so a figure such as a year is not a name.
      if (inner && std::any_of(word.begin(), word.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }))
        for (const auto &t : content_terms(word)) names.insert(t);
    }
    return names_.emplace(&p, std::move(names)).first->second;
  }
  const std::vector<Point> &points() const { return points_; }

  // The points that fit the question best, with the job description breaking ties.
  std::vector<const Point *> matching(const std::string &question, std::size_t limit,
                                      std::initializer_list<CvSection> sections = {}) const {
    // Scores each allowed point with BM25 over the question's non-noise terms and adds story cue
    // bonuses. It then drops points below the hit threshold, adds small job-fit and work-history
    // bonuses, and returns up to limit points, highest first.
    std::string q = to_lower(question);
    // Words every question uses say nothing about which story fits.
    static const std::set<std::string> noise = {
        "worked", "work", "working", "used", "use", "using", "built", "build", "made", "make", "done", "ever",
        "experience", "any", "kind", "thing", "things", "good", "help", "handle", "approach", "become", "tell",
        "describe", "time", "sort", "other", "others", "you've", "yours", "way", "ways", "usually", "typically",
        "haven't", "hasn't", "isn't", "aren't", "wasn't", "weren't", "don't", "didn't", "wouldn't", "right",
        "correct", "too", "well", "before", "comfortable", "familiar", "mention", "mentioned", "quickly", "bit"};
    std::string asked;
    for (const auto &w : words(question))
      if (!noise.contains(w)) asked += w + " ";
    // The query is content_terms of the question without its noise words, while story cues are
    // looked up in the whole lowercased question.
    auto query = content_terms(asked);
    std::vector<std::string> story;
    for (const auto &[asked, said] : story_words())
      if (std::any_of(asked.begin(), asked.end(), [&](std::string_view a) { return q.find(a) != std::string::npos; }))
        for (auto s : said) story.emplace_back(s);
    const std::set<std::string> distinct(query.begin(), query.end());
    std::vector<std::pair<double, const Point *>> scored;
    const double n = static_cast<double>(points_.size()), k1 = 1.2, b = 0.75;
    for (const auto &p : points_) {
      // An explicit section list keeps only those sections; with none, education, interests and
      // other points are left out.
      if (sections.size() && std::find(sections.begin(), sections.end(), p.section) == sections.end()) continue;
      // Degrees and pastimes answer their own questions, not stories about work.
      if (!sections.size() && (p.section == CvSection::Education || p.section == CvSection::Interests ||
                               p.section == CvSection::Other))
        continue;
      double score = 0;
      // One shared word is not a topic ("public speaking" is not about the languages one speaks): a
      // point needs two of the question's words, or one that is a name in the point ("Kafka").
      int hits = 0;
      for (const auto &t : distinct) {
        auto tf = static_cast<double>(std::count(p.terms.begin(), p.terms.end(), t));
        if (tf == 0) continue;
        hits += names_in(p).contains(t) ? 2 : 1;
        // A term missing from df_ counts as being in one point. With 20 points and a term in 1 of
        // them, idf = log(1 + 19.5/1.5) = log 14, about 2.64; with the term in 19 of them, log(1 +
        // 1.5/19.5) is about 0.07.
        double df = df_.count(t) ? df_.at(t) : 1;
        double idf = std::log(1.0 + (n - df + 0.5) / (df + 0.5));
        // With k1 1.2 and b 0.75, each repeat of a term adds less than the one before, and points
        // with more terms than average score lower.
        score += idf * tf * (k1 + 1) / (tf + k1 * (1 - b + b * static_cast<double>(p.terms.size()) / std::max(avg_len_, 1.0)));
      }
      std::string lower = to_lower(p.text);
      bool story_met = false;
      for (const auto &s : story)
        if (lower.find(s) != std::string::npos) score += 1.5, story_met = true;
      hits += story_met ? 2 : 0;
      // The hits needed are min(2, distinct terms plus 2 when story cues exist). A question with
      // one term and no cues needs 1 hit; with two or more terms it needs 2: two plain terms, one
      // name term, or a story cue. With no terms the score is 0 and the point is dropped unless a
      // cue matched.
      if (score <= 0 || hits < std::min<int>(2, static_cast<int>(distinct.size()) + (story.empty() ? 0 : 2))) continue;
      // Job fit and work history only nudge the score; they decide between points that match about
      // equally well.
      score += 0.15 * p.jd_fit;
      if (p.section == CvSection::Experience || p.section == CvSection::Projects) score += 0.3;
      scored.emplace_back(score, &p);
    }
    // A stable sort keeps CV order among equal scores, so the ranking does not shift between runs.
    std::stable_sort(scored.begin(), scored.end(), [](auto &x, auto &y) { return x.first > y.first; });
    std::vector<const Point *> out;
    for (auto &[s, p] : scored)
      if (out.size() < limit) out.push_back(p);
    return out;
  }

  // Work-history points the job description cares about most; those with a measured result first.
  std::vector<const Point *> best_for_the_job(std::size_t limit, int only_role = -2) const {
    // Scores work and project points only: jd_fit, plus 0.4 when the text holds any digit, plus
    // 0.3/(1 + role). So role 0 gets 0.3, role 1 gets 0.15, role 2 gets 0.1, and documents (role
    // -1) get nothing. only_role -2 takes every role; any other value keeps only that role's
    // points, and -1 keeps the documents' points.
    std::vector<std::pair<double, const Point *>> scored;
    for (const auto &p : points_) {
      if (p.section != CvSection::Experience && p.section != CvSection::Projects) continue;
      if (only_role != -2 && p.role != only_role) continue;
      bool number = std::any_of(p.text.begin(), p.text.end(), [](char c) { return c >= '0' && c <= '9'; });
      double recency = p.role >= 0 ? 0.3 / (1 + p.role) : 0;
      scored.emplace_back(p.jd_fit + (number ? 0.4 : 0) + recency, &p);
    }
    std::stable_sort(scored.begin(), scored.end(), [](auto &x, auto &y) { return x.first > y.first; });
    std::vector<const Point *> out;
    for (auto &[s, p] : scored)
      if (out.size() < limit) out.push_back(p);
    return out;
  }

 private:
  CvProfile cv_;
  std::vector<Point> points_;
  mutable std::map<const Point *, std::set<std::string>> names_;
  std::map<std::string, int> df_;
  double avg_len_ = 0;
};

// "I designed the idempotency layer for payment retries using ..." -> "I mentioned the idempotency
// layer at Fernleaf earlier.": a story already told, named in a few words of its own.
// A story sentence cut in two: what was done ("I won the company's largest deal") and what came of it
// ("a $310K three-year contract ..."), without its "At <employer>, " opening.
std::pair<std::string, std::string> story_parts(std::string s) {
  // An opening "At X, " is removed up to its first comma.
  if (s.starts_with("At ")) {
    auto comma = s.find(", ");
    if (comma != std::string::npos) s = s.substr(comma + 2);
  }
  // What came of it starts after a colon, ", which" or the first comma.
  std::size_t at = std::string::npos, skip = 0;
  for (auto [mark, len] : std::initializer_list<std::pair<const char *, std::size_t>>{
           {": ", 2}, {", which ", 8}, {", ", 2}, {" after ", 7}, {" by ", 4}, {" while ", 7}, {" so that ", 9}})
    if (auto found = s.find(mark); found != std::string::npos) {
      at = found, skip = len;
      break;
    }
  // With no split mark, the whole sentence is what was done and the result is empty.
  if (at == std::string::npos) return {without_end_punctuation(s), ""};
  std::string result = without_end_punctuation(s.substr(at + skip));
  // A leading "and " comes from first_person's rewrite of "; " into ", and ", and is dropped.
  if (result.starts_with("and ")) result = result.substr(4);
  return {s.substr(0, at), result};
}

// The thing a story sentence is about, in at most five words: "the idempotency layer".
std::string story_object(const std::string &sentence) {
  std::string s = story_parts(sentence).first;
  std::vector<std::string> tokens;
  std::string cur;
  // Splits on single spaces only; the tokens keep their punctuation, which is checked below.
  for (char c : s + " ") {
    if (c == ' ') {
      if (!cur.empty()) tokens.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  // After "I" and the verb ("I designed", "I'm leading", "I was promoted").
  std::size_t k = 0;
  if (k < tokens.size() && (tokens[k] == "I" || tokens[k] == "I'm")) ++k;
  // "I was promoted from SDR ..." is about "being promoted from SDR".
  if (k + 1 < tokens.size() && (tokens[k] == "was" || tokens[k] == "am")) {
    std::string object = "being " + tokens[k + 1];
    for (std::size_t j = k + 2; j < tokens.size() && j < k + 4; ++j) object += " " + tokens[j];
    return without_end_punctuation(object);
  }
  if (k < tokens.size()) ++k;
  // "I recognised and escalated deteriorating patients": past the second verb too.
  if (k + 1 < tokens.size() && tokens[k] == "and") k += 2;
  static const std::set<std::string> cuts = {"which", "so", "by", "using", "with", "after", "from", "to", "and", "for",
                                             "in", "on", "that", "across", "while", "through", "at"};
  std::string object;
  std::size_t n = 0;
  for (; k < tokens.size() && n < 5; ++k, ++n) {
    std::string t = tokens[k];
    bool stop_after = !t.empty() && (t.back() == ',' || t.back() == '.' || t.back() == ';' || t.back() == ':');
    while (!t.empty() && (t.back() == ',' || t.back() == '.' || t.back() == ';' || t.back() == ':')) t.pop_back();
    if (n >= 2 && cuts.contains(to_lower(t))) break;
    object += (object.empty() ? "" : " ") + t;
    if (stop_after) break;
  }
  return lower_first(object);
}

// "explained" -> "explaining", "led" -> "leading", "own" -> "owning": the verb of a told story as the
// object of "I mentioned"; empty for a word that is no verb of ours.
std::string gerund(const std::string &verb) {
  static const std::map<std::string, std::string> irregular = {
      {"led", "leading"},     {"built", "building"}, {"ran", "running"},   {"won", "winning"},
      {"wrote", "writing"},   {"grew", "growing"},   {"cut", "cutting"},   {"set", "setting"},
      {"drove", "driving"},   {"made", "making"},    {"taught", "teaching"}, {"brought", "bringing"},
      {"began", "beginning"}, {"took", "taking"},    {"gave", "giving"},   {"kept", "keeping"},
      {"held", "holding"},    {"sold", "selling"},   {"found", "finding"}, {"rebuilt", "rebuilding"},
      {"oversaw", "overseeing"}, {"undertook", "undertaking"}, {"spun", "spinning"}, {"drew", "drawing"},
      {"spent", "spending"},  {"dealt", "dealing"},  {"closed", "closing"}, {"run", "running"},
      {"win", "winning"},     {"get", "getting"},    {"put", "putting"},   {"shut", "shutting"}};
  if (auto it = irregular.find(verb); it != irregular.end()) return it->second;
  // An irregular past with no entry above ("met", "saw") gives an empty string rather than a
  // guessed form.
  if (irregular_past().contains(verb)) return "";
  // "applied" becomes "applying"; only words of five letters or more are changed.
  if (verb.size() > 4 && verb.ends_with("ied")) return verb.substr(0, verb.size() - 3) + "ying";
  // "explained" -> "explain", "escalated" -> "escalat", "planned" -> "plann": "-ing" follows either way.
  if (verb.size() > 4 && verb.ends_with("ed")) return verb.substr(0, verb.size() - 2) + "ing";
  // Base verbs lose a final e before "-ing": "manage" becomes "managing" and "own" becomes
  // "owning".
  if (base_verbs().contains(verb)) return (verb.ends_with("e") && verb.size() > 2 ? verb.substr(0, verb.size() - 1) : verb) + "ing";
  return "";
}

// "I explained model results to the pricing committee, including ..." -> "explaining model results
// to the pricing committee": what a told story did, as "I mentioned" can carry it, with its names and
// numbers; empty when the sentence does not open with "I" and a verb, or what was done is long.
std::string what_was_done(const std::string &sentence) {
  std::string done = story_parts(sentence).first;
  auto w = split_words_keep_case(done);
  if (w.size() < 3 || w.size() > 16 || w[0] != "I") return "";
  std::size_t space = done.find(' ');
  std::size_t next = done.find(' ', space + 1);
  if (next == std::string::npos) return "";
  // The verb is the text between the first and second spaces, lowercased with its punctuation, so
  // a verb followed by a comma finds no gerund.
  std::string verb = to_lower(done.substr(space + 1, next - space - 1));
  std::string ing = gerund(verb);
  if (ing.empty()) return "";
  std::string rest = without_end_punctuation(done.substr(next + 1));
  // "I recognised and escalated ...": both verbs.
  if (rest.starts_with("and ")) {
    std::size_t end = rest.find(' ', 4);
    std::string second = end == std::string::npos ? "" : gerund(to_lower(rest.substr(4, end - 4)));
    if (second.empty()) return "";
    ing += " and " + second;
    rest = rest.substr(end + 1);
  }
  // The candidate's own words stay theirs: "my" stays, it reads as well after "I mentioned".
  return ing + " " + rest;
}

std::string brief_mention(const std::string &sentence, const std::string &employer) {
  std::string at = employer.empty() ? "" : " at " + employer;
  if (std::string done = what_was_done(sentence); !done.empty()) return "I mentioned " + done + at + " earlier.";
  std::string object = story_object(sentence);
  if (object.empty()) return "";
  return "I mentioned " + object + at + " earlier.";
}

// A story an earlier answer told, told again from another side so that no sentence is said twice:
// "As I said about the company's largest mid-market deal at Ledgerly, a $310K three-year contract ...".
std::string retold(const std::string &sentence, const std::string &employer) {
  auto [done, result] = story_parts(sentence);
  std::string object = what_was_done(sentence);
  if (object.empty()) object = story_object(sentence);
  // A result of fewer than three words, or no way to name the story, leaves only the brief
  // mention.
  if (result.empty() || words(result).size() < 3 || object.empty()) return brief_mention(sentence, employer);
  // "..., and was a member of the resuscitation team": the second half has its own verb and needs its "I".
  std::string first = words(result).front();
  // A result that opens with a verb ("was", "had", an irregular past or a long "-ed" word) gets
  // "I", so it stands as a clause of its own.
  if (first == "was" || first == "were" || first == "had" || irregular_past().contains(first) ||
      (first.size() > 4 && first.ends_with("ed")))
    result = "I " + result;
  return "As I said about " + object + (employer.empty() ? "" : " at " + employer) + ", " + result + ".";
}

// "Tell me about a time you had to get a CFO on board" -> "A time I had to get a CFO on board": the
// question's own story, told back in the first person; empty when the question asks for no story.
std::string story_opening(const std::string &question) {
  std::string q = to_lower(trim(question));
  while (!q.empty() && (q.back() == '?' || q.back() == '.')) q.pop_back();
  // Matches the whole lowercased question: an optional filler, then "can you" or "could you", a
  // request verb, a kind of moment, an optional linking word and finally "you". Group 1 is
  // everything after that "you".
  static const std::regex asks(
      R"(^(?:so |and |okay |ok )?(?:can you |could you )?(?:tell me about|tell us about|describe|give me an example of|give us an example of|talk me through|share an example of|share) (?:a time|an occasion|a situation|an example of a time|a moment|an example)(?: when| where| that| in which)? you (.+)$)");
  std::smatch m;
  if (!std::regex_match(q, m, asks)) return "";
  // Spaces on both sides let the whole-word swaps below also reach the first and last words.
  std::string clause = " " + m[1].str() + " ";
  for (auto [from, to] : std::initializer_list<std::pair<const char *, const char *>>{
           {" you've ", " I've "}, {" you're ", " I'm "}, {" you ", " I "}, {" your ", " my "}, {" yourself ", " myself "}}) {
    for (std::size_t at; (at = clause.find(from)) != std::string::npos;) clause.replace(at, std::strlen(from), to);
  }
  clause = trim(clause);
  // "and what you learned" belongs to the next sentence.
  for (const char *tail : {" and what I learned", " and what I learnt", " and how I handled it", " and what happened"}) {
    auto at = clause.find(tail);
    if (at != std::string::npos) clause = clause.substr(0, at);
  }
  return clause.empty() ? "" : "A time I " + clause;
}

// Builds up the answer sentence by sentence and remembers, for this answer, which points were used
// and which employers were named. earlier_ is what lets it avoid repeating the interview's earlier
// answers.
class Speech {
 public:
  Speech(const AnswerMaterial &m, const AnswerContext &c) : m_(m) {
    // All earlier answers are joined into one lowercase string, and repeats() looks for sentences
    // inside it.
    for (const auto &[question, answer] : c.earlier_answers) earlier_ += " " + to_lower(answer);
  }

  // Says a sentence, unless an earlier answer of the interview already said it word for word.
  void say(const std::string &sentence) {
    std::string s = trim(sentence);
    if (s.empty() || repeats(s)) return;
    // Sentences are separated by one space, with nothing before the first.
    out_ << (out_.tellp() > 0 ? " " : "") << s;
  }
  // Whether an earlier answer said this sentence (its words up to the final stop).
  bool repeats(const std::string &sentence) const {
    std::string s = to_lower(trim(sentence));
    while (!s.empty() && (s.back() == '.' || s.back() == '!' || s.back() == '?')) s.pop_back();
    // A sentence under 12 characters may be said again. The test is a substring search, so a
    // sentence said inside a longer earlier one also counts as said.
    return s.size() >= 12 && earlier_.find(s) != std::string::npos;
  }
  bool repeats(const Point &p) const { return repeats(told(p)); }

  // A point as the candidate says it, by the part of the CV it comes from.
  std::string told(const Point &p) const {
    const auto &roles = m_.cv().roles;
    // Summary points and points of a current role are told in the present tense.
    bool current = p.section == CvSection::Summary || (p.role >= 0 && roles[p.role].current);
    switch (p.section) {
      case CvSection::Education: return education_sentence(p.text);
      case CvSection::Certifications: return certification_sentence(p.text);
      case CvSection::Interests: return interests_sentence(p.text);
      default: return first_person(p.text, current);
    }
  }

  // A CV point in the candidate's words, naming the employer the first time one of its jobs comes up.
  // A point an earlier answer told in full is only mentioned, briefly.
  bool say_point(const Point &p) {
    // Returns whether anything was said. A point an earlier answer told is marked as said either
    // way, so say_best does not try it again in this answer.
    const auto &roles = m_.cv().roles;
    bool current = p.section == CvSection::Summary || (p.role >= 0 && roles[p.role].current);
    if (repeats(p)) {
      said_.insert(p.text);
      // A repeated summary is dropped outright.
      if (p.section == CvSection::Summary) return false;
      if (p.section == CvSection::Education || p.section == CvSection::Certifications) {
        // Named again in a new sentence: "I'm trained in IV therapy, cannulation and venepuncture, as I mentioned."
        std::string name = without_end_punctuation(p.text.substr(0, p.text.find(" (")));
        static const std::regex year(R"(,?\s*\(?(19|20)\d\d\)?)");
        name = trim(std::regex_replace(name, year, ""));
        std::string again = (p.section == CvSection::Certifications ? "I'm trained in " : "I studied ") +
                            lower_first(name) + ", as I mentioned.";
        if (name.empty() || repeats(again)) return false;
        say(again);
        return true;
      }
      // The retelling is tried first and the brief mention second; each must itself be new, and if
      // both were said already, nothing is said.
      std::string employer = p.role >= 0 ? roles[p.role].employer : "";
      std::string told = first_person(p.text, current);
      // Told again from another side, or named in passing; a story already retold is left out.
      for (const std::string &again : {retold(told, employer), brief_mention(told, employer)})
        if (!again.empty() && !repeats(again)) {
          say(again);
          return true;
        }
      return false;
    }
    std::string s = told(p);
    if (p.role >= 0 && !roles[p.role].employer.empty() && !named_.contains(p.role) &&
        s.find(roles[p.role].employer) == std::string::npos && s.starts_with("I")) {
      named_.insert(p.role);
      s = "At " + roles[p.role].employer + ", " + s;
    }
    said_.insert(p.text);
    say(s);
    return true;
  }
  bool said(const Point &p) const { return said_.contains(p.text); }
  // For callers that said the employer in their own sentence, so the next point of that role is
  // not prefixed with it again.
  void employer_named(int role) { named_.insert(role); }
  std::string text() const { return out_.str(); }

 private:
  const AnswerMaterial &m_;
  std::string earlier_;     // the interview's earlier answers, lower case
  std::ostringstream out_;
  std::set<int> named_;
  std::set<std::string> said_;
};

// "Ward Sister / Charge Nurse (Band 6), Acute Medical Unit" -> "Ward Sister": the title as said aloud.
std::string spoken_role(std::string role) {
  // Each separator in turn cuts the title shorter; a separator at position 0 is ignored, so the
  // title never becomes empty that way.
  for (std::string_view cut : {" (", ", ", " / ", " - ", " \xE2\x80\x93 ", " \xE2\x80\x94 "}) {
    auto at = role.find(cut);
    if (at != std::string::npos && at > 0) role = role.substr(0, at);
  }
  return trim(role);
}

// Gives the fullest phrase the known fields allow, falling back to "this role".
std::string role_phrase(const AnswerContext &c) {
  std::string role = spoken_role(c.role);
  if (!role.empty() && !c.company.empty()) return "the " + role + " role at " + c.company;
  if (!role.empty()) return "this " + role + " role";
  if (!c.company.empty()) return "this role at " + c.company;
  return "this role";
}

std::size_t points_wanted(const AnswerContext &c) {
  std::string ins = to_lower(c.instructions);
  // The brevity words are checked first, so "short but detailed" gives 1.
  if (contains_any(ins, {"short", "brief", "concise", "one sentence", "two sentences"})) return 1;
  if (contains_any(ins, {"detailed", "in depth", "thorough", "long"})) return 3;
  return 2;
}

const Point *summary_headline(const AnswerMaterial &m) {
  for (const auto &p : m.points())
    if (p.section == CvSection::Summary) return &p;
  return nullptr;
}

// "Senior Backend Engineer" -> "senior backend engineer"; "DevOps" and "SRE" keep their capitals.
std::string spoken_title(const std::string &title) {
  std::string out, word;
  // Splits at single spaces and lowers only words of two or more characters whose first letter
  // alone is a capital; one-letter and all-capital words stay as written.
  auto flush = [&] {
    bool capitalised = word.size() >= 2 && word[0] >= 'A' && word[0] <= 'Z' &&
                       std::all_of(word.begin() + 1, word.end(), [](char c) { return !(c >= 'A' && c <= 'Z'); });
    if (capitalised) word[0] = static_cast<char>(word[0] - 'A' + 'a');
    out += word;
    word.clear();
  };
  for (char c : title) {
    if (c == ' ') {
      flush();
      out += c;
    } else {
      word.push_back(c);
    }
  }
  flush();
  return out;
}

std::string role_sentence(const CvRole &r, bool current) {
  std::string title = spoken_title(r.title);
  std::string s = current ? "Right now I'm " : "Before that I was ";
  s += article_for(title) + " " + title;
  if (!r.employer.empty()) s += " at " + r.employer;
  return s + ".";
}

// The shared wording of every "in person" deferral, so such sentences read the same across topics.
const char *kDiscuss = "I'd like to discuss that";

// A small number from the question's words, so that the same question picks the same wording and
// different questions different ones.
std::size_t pick(const std::string &question, std::size_t n) {
  std::size_t h = 0;
  // Mixes each word's std::hash, so the result stays the same for a given question within one run.
  // An n of 0 gives 0 instead of dividing by zero.
  for (const auto &w : words(question)) h = h * 31 + std::hash<std::string>{}(w);
  return n ? h % n : 0;
}

// A closing sentence for an answer, varied, and now and then none at all.
std::string closing(const std::string &question, const std::string &where, int kind) {
  // Empty entries mean no closing sentence, and say() drops them. One entry in four is empty for
  // introductions and why-answers, and three in five after a story.
  std::vector<std::string> pool;
  if (kind == 0)  // after an introduction
    pool = {"That's why " + where + " caught my attention.", "That's the background I'd bring to " + where + ".",
            "", "I'm keen to do more of that in " + where + "."};
  else if (kind == 1)  // why this job
    pool = {"I'd like to bring that experience to your team and keep growing in that direction.",
            "That's the kind of work I want to keep doing, and " + where + " is a natural next step.", "",
            "I'd enjoy building on that with your team."};
  else  // after a story
    pool = {"", "", "That's the kind of experience I'd bring to " + where + ".", "", "I'd take the same approach here."};
  return pool[pick(question, pool.size())];
}

// Whether a concept's explanation fits: the CV shows the idea used, or the question plainly asks for
// an explanation.
bool concept_fits(const Concept &idea, const std::string &q, const std::string &cv_lower) {
  // Each space-separated word of the concept's usage, three letters or more, is searched in the
  // lowercased CV text, so a match inside a longer word counts. Failing that, the question's
  // wording must ask for an explanation.
  std::string usage(idea.usage);
  std::size_t start = 0;
  while (start < usage.size()) {
    auto end = usage.find(' ', start);
    if (end == std::string::npos) end = usage.size();
    std::string word = usage.substr(start, end - start);
    if (word.size() >= 3 && cv_lower.find(word) != std::string::npos) return true;
    start = end + 1;
  }
  return contains_any(q, {"what is", "what's", "what are", "explain", "difference", "define", "stand for", "how does",
                          "how do you", "how would you", "talk me through", "describe"});
}

// A short question that goes on from the last answer: "and what was the outcome?", "what would you
// do differently?", "how did the team react?".
bool leans_on_previous(const std::string &q) {
  auto w = words(q);
  // Long questions and requests for a new story are never follow-ups.
  if (w.empty() || w.size() > 14 || !story_opening(q).empty()) return false;
  if (w[0] == "and" || w[0] == "so") return true;
  // A pointing word anywhere in the question refers back, as in "Why did it take so long?".
  static const std::set<std::string> pointers = {"that", "it", "this", "those", "them", "then"};
  if (std::any_of(w.begin(), w.end(), [&](const std::string &x) { return pointers.contains(x); })) return true;
  return contains_any(q, {"differently", "next time", "the outcome", "the result", "hardest part", "what happened",
                          "the team react"});
}

// The frame a follow-up puts an earlier story in: "The hardest part was " + what happened.
std::string follow_up_frame(const std::string &q, const std::string &object) {
  // Each frame ends so that the story's own words can follow it. The cue order matches
  // follow_up_lead, so both answer the same reading of the question.
  std::string about = object.empty() ? "" : " about " + object;
  if (contains_any(q, {"differently", "next time", "change"}))
    return "Next time I'd plan for the hard part" + about + " from day one; what mattered in the end was ";
  if (contains_any(q, {"hardest", "difficult", "challenge", "tricky"}))
    return "What I found hardest" + about + " was getting there without disrupting anyone: ";
  if (contains_any(q, {"outcome", "result", "impact", "happened", "did it work"})) return "The outcome I saw" + about + " was this: ";
  if (contains_any(q, {"validat", "measure", "know it worked", "better", "compar", "test"}))
    return "I checked it on the numbers we already trusted: ";
  if (contains_any(q, {"react", "on board", "team", "stakeholder", "aligned", "convince"}))
    return "People came on board once I showed them the evidence: ";
  return "What I'd add" + about + " is this: ";
}

// The opening of a follow-up's answer, by what it asks.
std::string follow_up_lead(const std::string &q) {
  // Uses the same cue order as follow_up_frame, with one more line for questions about running at
  // scale; anything else gets the general line.
  if (contains_any(q, {"differently", "next time", "change"}))
    return "Looking back, I'd act on the lessons earlier, and I'd build in what worked from the start.";
  if (contains_any(q, {"hardest", "difficult", "challenge", "tricky"}))
    return "The hardest part was keeping everything running safely while we changed it.";
  if (contains_any(q, {"outcome", "result", "impact", "happened", "did it work"}))
    return "The outcome was measurable, which mattered to everyone involved.";
  if (contains_any(q, {"validat", "measure", "know it worked", "better", "compar", "test"}))
    return "I compared it against what we had before, on the numbers people already trusted.";
  if (contains_any(q, {"react", "on board", "team", "stakeholder", "aligned", "convince"}))
    return "I brought people along by involving them early and showing them the evidence.";
  if (contains_any(q, {"instances", "scale", "across"})) return "To make it work at that scale, I'd share the state between them.";
  return "There was more to it than that.";
}

// A stated fact of the CV as the candidate says it: "US citizen" -> "I'm a US citizen.", "Happy to
// travel up to 40%" -> "I'm happy to travel up to 40%.", "full UK driving licence" -> "I have a full UK
// driving licence.", "Two weeks' notice" -> "I'm on two weeks' notice."
std::string said_by_candidate(std::string fact) {
  // End punctuation goes first, so each case below can add its own stop.
  fact = without_end_punctuation(fact);
  auto w = words(fact);
  if (w.empty()) return "";
  const std::string &first = w[0];
  // A fact already in the first person is only capitalised and given a stop.
  if (std::any_of(w.begin(), w.end(), [](const std::string &x) { return x == "i" || x == "i'm" || x == "my"; }))
    return sentence_of(fact);
  static const std::set<std::string> states = {"happy", "open", "willing", "able", "available", "comfortable", "based",
                                               "flexible", "keen", "free", "eligible", "authorised", "authorized",
                                               "looking", "living", "fine", "ok", "okay"};
  if (states.contains(first)) return "I'm " + lower_first(fact) + ".";
  std::string l = to_lower(fact);
  if (l.find("notice") != std::string::npos) return "I'm on " + lower_first(fact) + ".";
  if (contains_any(l, {"citizen", "national", "resident"}) && w.size() <= 8)
    return "I'm " + article_for(fact) + " " + fact + ".";
  if (first == "full" || first == "clean" || first == "valid" || first == "current") return "I have a " + lower_first(fact) + ".";
  // Yes and no answers, as in "No sponsorship required", are kept as written and given a stop.
  if (first == "no" || first == "not" || first == "yes") return sentence_of(fact);
  // A verb opening goes through first_person, in the present tense.
  if (base_verbs().contains(first) || irregular_past().contains(first) || first.ends_with("ing"))
    return first_person(fact, true);
  return "I have " + lower_first(fact) + ".";
}

// Every fact of a field ("a; b"), each as its own sentence.
std::vector<std::string> fact_sentences(const std::string &field) {
  std::vector<std::string> out;
  std::string cur;
  for (std::size_t i = 0; i <= field.size(); ++i) {
    // Only "; " splits, not a semicolon without a space; each part is trimmed and empty parts are
    // dropped.
    if (i == field.size() || field.compare(i, 2, "; ") == 0) {
      if (!trim(cur).empty()) out.push_back(trim(cur));
      cur.clear();
      // Skips the space of "; "; at the end of the field this moves i past the size, which ends
      // the loop.
      ++i;
    } else {
      cur.push_back(field[i]);
    }
  }
  return out;
}

// "Manchester, United Kingdom" -> "I'm based in Manchester, United Kingdom."; a sentence of its own
// ("Based in Dublin, open to hybrid work") as the candidate says it.
std::string place_sentence(const std::string &part) {
  auto w = words(part);
  // Up to four words with none of these cues is taken as a bare place.
  bool bare_place = w.size() <= 4 && !contains_any(to_lower(part), {"based", "live", "happy", "open", "relocat"});
  return bare_place ? "I'm based in " + without_end_punctuation(part) + "." : said_by_candidate(part);
}

}  // namespace

// Builds the material and the speech anew on each call, picks the topic, lets that topic's case
// add sentences, and falls back when nothing new was said. The context's earlier answers are the
// only memory of the interview.
std::string spoken_answer(const std::string &question, const AnswerContext &context) {
  AnswerMaterial m(context);
  const CvProfile &cv = m.cv();
  Speech speech(m, context);
  std::string q = to_lower(question);
  std::size_t wanted = points_wanted(context);
  Topic topic = topic_of(q, cv);
  // The role named in full once; after that, shorter.
  std::string where = role_phrase(context);
  {
    std::string earlier;
    for (const auto &[q_, a_] : context.earlier_answers) earlier += to_lower(a_) + " ";
    // Each step shortens the phrase when the current one already appears in an earlier answer:
    // "the analyst role at X", then "the role at X", then "X".
    if (earlier.find(to_lower(where)) != std::string::npos)
      where = context.company.empty() ? "this role" : "the role at " + context.company;
    if (earlier.find(to_lower(where)) != std::string::npos) where = context.company.empty() ? "this job" : context.company;
  }

  // The best points not yet said in this answer, preferring those no earlier answer has said.
  auto say_best = [&](const std::vector<const Point *> &points, std::size_t limit) {
    std::size_t n = 0;
    for (int pass = 0; pass < 2 && n < limit; ++pass)
      for (const auto *p : points)
        if (n < limit && !speech.said(*p) && (pass == 1 || !speech.repeats(*p))) n += speech.say_point(*p) ? 1 : 0;
    return n;
  };
  // Keeps the material's order, which is CV order followed by the documents.
  auto items_of = [&](CvSection section) {
    std::vector<const Point *> out;
    for (const auto &p : m.points())
      if (p.section == section) out.push_back(&p);
    return out;
  };

  switch (topic) {
    case Topic::Intro: {
      // The summary point, or else the CV headline, then the latest role; marking role 0 as named
      // keeps the points that follow from repeating its employer.
      if (const auto *h = summary_headline(m)) speech.say_point(*h);
      else if (!cv.headline.empty()) speech.say("I'm " + article_for(cv.headline) + " " + spoken_title(cv.headline) + ".");
      if (!cv.roles.empty()) {
        speech.say(role_sentence(cv.roles[0], cv.roles[0].current));
        speech.employer_named(0);
      }
      say_best(m.best_for_the_job(wanted), wanted);
      speech.say(closing(question, where, 0));
      break;
    }
    case Topic::CvWalk: {
      if (const auto *h = summary_headline(m)) speech.say_point(*h);
      // Up to three roles, each with its single best point spoken directly through first_person.
      // So no employer prefix is added, and a repeated point is dropped by say() rather than
      // retold.
      for (std::size_t r = 0; r < cv.roles.size() && r < 3; ++r) {
        const auto &role = cv.roles[r];
        std::string title = spoken_title(role.title);
        std::string lead = r == 0 ? (role.current ? "Right now I'm " : "Most recently I was ") : "Before that I was ";
        speech.say(lead + article_for(title) + " " + title + (role.employer.empty() ? "" : " at " + role.employer) + ".");
        auto best = m.best_for_the_job(1, static_cast<int>(r));
        for (const auto *p : best) speech.say(first_person(p->text, role.current));
      }
      // A CV without roles gets one point more than asked instead.
      if (cv.roles.empty()) say_best(m.best_for_the_job(wanted + 1), wanted + 1);
      break;
    }
    case Topic::WhyCompany:
    case Topic::WhyLeave: {
      if (topic == Topic::WhyLeave)
        speech.say("I'm not running away from anything; I'm looking for the next step where what I've done so far "
                   "matters even more, and " + where + " is exactly that.");
      else
        speech.say("What draws me to " + where + " is how closely it matches what I've been doing.");
      // What the question names ("Why Zurich?") first, then what the job asks for.
      say_best(m.matching(question, 1), 1);
      // Four extra candidates give say_best room to skip points already said.
      say_best(m.best_for_the_job(wanted + 4), wanted);
      speech.say(closing(question, where, 1));
      break;
    }
    case Topic::Strength: {
      speech.say("I'd say my biggest strength is turning hard problems into results people can measure.");
      say_best(m.best_for_the_job(wanted), wanted);
      break;
    }
    case Topic::Weakness: {
      // The weakness is told through a CV fact that shows it being worked on: an estimate that went
      // wrong, or sharing work with others.
      auto lesson = m.matching("underestimated mistake failed delayed missed", 1);
      bool from_mistake = false;
      if (!lesson.empty()) {
        std::string l = to_lower(lesson[0]->text);
        from_mistake = contains_any(l, {"underestimat", "mistake", "failed", "delayed", "missed", "overran"});
      }
      if (from_mistake) {
        speech.say("One weakness I've been working on is being too optimistic when I estimate large changes.");
        speech.say("I learned that the hard way.");
        speech.say_point(*lesson[0]);
        speech.say("Since then I plan in smaller steps and ask for an early review of my estimates.");
      } else {
        speech.say("One weakness I've been working on is taking too much on myself instead of involving others early.");
        // With no sharing point, the best job point is used instead; with no points at all, the
        // weakness stands alone.
        auto sharing = m.matching("mentor coach teach trained delegated shared", 1);
        if (sharing.empty()) sharing = m.best_for_the_job(1);
        if (!sharing.empty()) {
          speech.say("Sharing the work is how I've improved.");
          speech.say_point(*sharing[0]);
        }
      }
      break;
    }
    case Topic::Languages: {
      // The languages asked about come first: "How good is your German?"
      auto entries = cv.languages;
      // Languages whose first word starts a word of the question move to the front, and the others
      // keep their order: asked "How is your German?", "German (B2)" is spoken first.
      std::stable_partition(entries.begin(), entries.end(), [&](const std::string &e) {
        auto w = words(e);
        return !w.empty() && (" " + q + " ").find(" " + w[0]) != std::string::npos;
      });
      std::string s = languages_sentence(entries);
      if (s.empty()) {
        speech.say("My CV doesn't list my language skills, so " + std::string(kDiscuss) + " in person.");
      } else {
        // A language asked about and not on the CV is said plainly.
        for (const char *lang : {"german", "english", "french", "dutch", "spanish", "italian", "portuguese", "polish",
                                 "mandarin", "chinese", "japanese", "arabic", "russian", "turkish", "swedish", "danish"})
          if (q.find(lang) != std::string::npos && to_lower(s).find(lang) == std::string::npos) {
            std::string name = upper_first(lang);
            speech.say("I don't speak " + name + " yet.");
          }
        speech.say(s);
      }
      break;
    }
    case Topic::Education:
    case Topic::Thesis:
    case Topic::Certifications: {
      CvSection section = topic == Topic::Certifications ? CvSection::Certifications : CvSection::Education;
      auto items = items_of(section);
      // The items the question names first ("leadership qualifications").
      auto asked = content_terms(question);
      // A stable sort by how many of a point's terms occur in the question, so ties keep CV order.
      std::stable_sort(items.begin(), items.end(), [&](const Point *a, const Point *b) {
        auto overlap = [&](const Point *p) {
          return std::count_if(p->terms.begin(), p->terms.end(),
                               [&](const std::string &t) { return std::find(asked.begin(), asked.end(), t) != asked.end(); });
        };
        return overlap(a) > overlap(b);
      });
      if (topic == Topic::Thesis) {
        auto it = std::find_if(items.begin(), items.end(), [](const Point *p) { return starts_with_ci(p->text, "thesis"); });
        // A thesis question moves the first "Thesis" line to the front, shifting the items before
        // it back by one.
        if (it != items.end()) std::rotate(items.begin(), it, it + 1);
      }
      if (items.empty()) {
        speech.say(topic == Topic::Certifications ? "I don't hold formal certifications; I've learned on the job."
                                                  : "My CV focuses on my work experience rather than formal education, so I'd like to discuss that in person.");
        // With no certifications, one best job point follows, to show learning on the job.
        if (topic == Topic::Certifications) say_best(m.best_for_the_job(1), 1);
      }
      // Takes two items for a thesis and three otherwise. If say_best said none of the items,
      // their names, at most four, are listed in one sentence.
      if (say_best(items, topic == Topic::Thesis ? 2 : 3) == 0 && !items.empty()) {
        // All of it was said before: the names once more, in one sentence.
        std::vector<std::string> names;
        for (const auto *p : items) {
          std::string name = without_end_punctuation(p->text.substr(0, p->text.find(" (")));
          static const std::regex years(R"(,?\s*((19|20)\d\d)(\s*[-–—]+\s*((19|20)\d\d|present|now))?)");
          name = trim(std::regex_replace(name, years, ""));
          if (!name.empty() && names.size() < 4) names.push_back(name);
        }
        speech.say(std::string("As I said, ") + (topic == Topic::Certifications ? "my certifications are " : "my studies were ") +
                   spoken_list(names) + ".");
      }
      break;
    }
    case Topic::Location: {
      if (!cv.location.empty()) {
        // Each "; " part of the location is said as its own sentence.
        for (const auto &part : fact_sentences(cv.location)) speech.say(place_sentence(part));
        bool getting_there = contains_any(q, {"get here", "get to", "commute", "how far", "how would you get"});
        if (getting_there && !cv.driving.empty())
          for (const auto &part : fact_sentences(cv.driving)) speech.say(said_by_candidate(part));
        // When the CV's location already states the office pattern, the closing line agrees with
        // it instead of deferring.
        bool said_office = contains_any(to_lower(cv.location), {"hybrid", "office", "days a week", "remote"});
        if (getting_there) {
          if (cv.driving.empty()) speech.say("The journey is something I've already looked at, and it works for me.");
        } else if (contains_any(q, {"relocat", "move"}))
          speech.say("Relocating is something I'm open to talking about; " + std::string(kDiscuss) +
                     " once I know the details.");
        else if (contains_any(q, {"office", "commute", "hybrid", "on-site", "onsite"}) && !said_office)
          speech.say("Coming into the office works for me; " + std::string(kDiscuss) + " so we agree on the days.");
        else if (contains_any(q, {"office", "hybrid", "on-site", "onsite"}))
          speech.say("So coming into the office on those days works for me.");
      } else {
        speech.say("My CV doesn't say where I live, so " + std::string(kDiscuss) + " with you directly.");
      }
      break;
    }
    case Topic::Notice:
    case Topic::Start: {
      std::string avail = without_end_punctuation(cv.availability), notice = without_end_punctuation(cv.notice_period);
      // An availability that is about shifts ("happy to work nights") says nothing about a start date.
      bool start_date = !avail.empty() && !contains_any(to_lower(avail), {"nights", "weekends", "rota", "shifts"});
      if (start_date) {
        for (const auto &part : fact_sentences(avail)) {
          auto w = words(part);
          bool bare = !w.empty() && !contains_any(to_lower(part), {"available", "start", "i "});
          speech.say(bare ? "I'm available " + (starts_with_ci(part, "from") || starts_with_ci(part, "immediately")
                                                    ? lower_first(part) : "from " + part) + "."
                          : said_by_candidate(part));
        }
      }
      if (!notice.empty()) {
        // A notice field that reads as a sentence is spoken fact by fact; a bare value is framed,
        // so "one month" becomes "My notice period is one month."
        bool sentence = contains_any(to_lower(notice), {"notice", " i "});
        if (sentence)
          for (const auto &part : fact_sentences(notice)) speech.say(said_by_candidate(part));
        else
          speech.say((topic == Topic::Start ? "I could start once my notice period ends; it's " : "My notice period is ") +
                     lower_first(notice) + ".");
      }
      // An availability about shifts only counts as none for the fallback below.
      if (!start_date) avail.clear();
      if (avail.empty() && notice.empty())
        speech.say(std::string(topic == Topic::Notice ? "My notice period" : "When I can start") +
                   " depends on my current contract, so " + std::string(kDiscuss) + " once we know the timeline.");
      break;
    }
    case Topic::Salary: {
      auto first_word = words(cv.salary);
      // The salary counts as a figure when it opens with a digit or another non-letter, such as a
      // currency sign, or holds a hedge like "around" in its first 12 characters; anything else is
      // read as statements.
      bool figure = !cv.salary.empty() && (first_word.empty() || std::isdigit(static_cast<unsigned char>(cv.salary[0])) ||
                                           !std::isalpha(static_cast<unsigned char>(cv.salary[0])) ||
                                           contains_any(to_lower(cv.salary.substr(0, 12)), {"around", "about", "between", "up to"}));
      if (figure)
        speech.say("My expectation is " + lower_first(without_end_punctuation(cv.salary)) + ", and I'm open to " +
                   "talking about the whole package.");
      else if (!cv.salary.empty()) {
        for (const auto &part : fact_sentences(cv.salary)) speech.say(said_by_candidate(part));
        speech.say("I'm open to talking about how the package is put together.");
      }
      else
        speech.say("On salary, " + std::string(kDiscuss) + " once I know more about the role and the whole package; "
                   "I'm sure we'll find a fair number.");
      break;
    }
    case Topic::WorkPermit: {
      std::string permit = without_end_punctuation(cv.work_permit);
      if (!permit.empty()) {
        for (const auto &part : fact_sentences(permit)) speech.say(said_by_candidate(part));
      } else {
        speech.say("My CV doesn't cover my work permit, so " + std::string(kDiscuss) + " directly.");
      }
      break;
    }
    case Topic::Travel:
    case Topic::Shifts: {
      // Both topics are handled the same way, each from its own CV field.
      const std::string &field = topic == Topic::Travel ? cv.travel : cv.shifts;
      if (!field.empty()) {
        for (const auto &part : fact_sentences(field)) speech.say(said_by_candidate(part));
        if (topic == Topic::Travel) speech.say("So the travel this role needs works for me.");
      } else if (topic == Topic::Travel && !cv.location.empty()) {
        // With no travel field, the first location fact is said first, then the deferral.
        speech.say(place_sentence(fact_sentences(cv.location).front()));
        speech.say("Travel isn't something my CV covers, so " + std::string(kDiscuss) + " to understand how much it would be.");
      } else {
        speech.say("My CV doesn't cover my working pattern, so " + std::string(kDiscuss) + " to find what works for both of us.");
      }
      break;
    }
    case Topic::Interests: {
      // Interests come first, then other points; at most two are said, each through
      // interests_sentence.
      auto items = items_of(CvSection::Interests);
      auto other = items_of(CvSection::Other);
      items.insert(items.end(), other.begin(), other.end());
      std::size_t n = 0;
      for (const auto *p : items) {
        if (n >= 2) break;
        speech.say(interests_sentence(p->text));
        ++n;
      }
      if (n == 0) speech.say("My CV sticks to work, but " + std::string(kDiscuss) + " over a coffee some time.");
      break;
    }
    // Only restates the summary and the latest role; no count of years is worked out.
    case Topic::Years: {
      if (const auto *h = summary_headline(m)) speech.say_point(*h);
      if (!cv.roles.empty()) speech.say(role_sentence(cv.roles[0], cv.roles[0].current));
      break;
    }
    case Topic::CurrentRole:
    case Topic::FirstJob: {
      if (cv.roles.empty()) {
        say_best(m.best_for_the_job(wanted), wanted);
        break;
      }
      // Roles are read with index 0 as the current or latest job and the last index as the first
      // job.
      int r = topic == Topic::CurrentRole ? 0 : static_cast<int>(cv.roles.size()) - 1;
      const auto &role = cv.roles[r];
      std::string title = spoken_title(role.title);
      speech.say(std::string(topic == Topic::CurrentRole ? (role.current ? "Right now I'm " : "Most recently I was ")
                                                         : "I started my career as ") +
                 article_for(title) + " " + title + (role.employer.empty() ? "" : " at " + role.employer) + ".");
      for (const auto *p : m.best_for_the_job(wanted, r)) speech.say(first_person(p->text, role.current));
      break;
    }
    case Topic::Tools:
    case Topic::General: {
      // A question about one employer: that job's points.
      for (std::size_t r = 0; r < cv.roles.size(); ++r) {
        const auto &role = cv.roles[r];
        auto employer_words = words(role.employer);
        if (!employer_words.empty() && employer_words[0].size() > 2 && q.find(employer_words[0]) != std::string::npos) {
          std::string title = spoken_title(role.title);
          speech.say(std::string(role.current ? "At " + role.employer + " I'm " : "At " + role.employer + " I was ") +
                     article_for(title) + " " + title + ".");
          for (const auto *p : m.best_for_the_job(wanted + 1, static_cast<int>(r)))
            speech.say(first_person(p->text, role.current));
          return speech.text();
        }
      }
      if (topic == Topic::General) {
        // A technical idea: a short explanation, then where the CV shows it used.
        const Concept *idea = concept_asked(question);
        // A concept is explained only if concept_fits agrees; otherwise the question goes on to
        // the follow-up and story handling.
        if (idea && concept_fits(*idea, q, to_lower(context.cv_text))) {
          std::string explanation(idea->explanation);
          // Only the explanation's first sentence is checked. With no ". " in it, npos + 1 wraps
          // to 0, and the empty string never counts as a repeat.
          if (speech.repeats(explanation.substr(0, explanation.find(". ") + 1)))
            speech.say("I'd go about it the way I described for " + std::string(idea->name) + " earlier.");
          else
            speech.say(explanation);
          // The usage words widen the query. Points not yet said go first, and the first one that
          // say_point actually says ends the loop.
          auto used = m.matching(std::string(idea->usage) + " " + question, 4);
          std::stable_partition(used.begin(), used.end(), [&](const Point *p) { return !speech.repeats(*p); });
          if (!used.empty()) {
            static const char *const leads[] = {"I've used this myself.", "That's something I've done in practice.",
                                                "Here's where I've used it."};
            speech.say(leads[pick(question, 3)]);
            bool told = false;
            for (const auto *p : used)
              if (!told) told = speech.say_point(*p);
          } else {
            speech.say("That's how I'd explain it to a colleague as well.");
          }
          return speech.text();
        }
        // A follow-up ("and what was the hardest part?"): the story goes on from the last answer with
        // what it did not say yet.
        bool own_topic = !m.matching(question, 1).empty() && !(q.starts_with("and ") || q.starts_with("so "));
        if (!context.earlier_answers.empty() && leans_on_previous(q) && !own_topic) {
          const auto &previous = context.earlier_answers.back().first;
          std::vector<const Point *> fresh;
          // The previous question's words widen the query, and only points that earlier answers
          // have not told count as fresh.
          for (const auto *p : m.matching(question + " " + previous, 6))
            if (!speech.repeats(*p)) fresh.push_back(p);
          if (!fresh.empty()) {
            speech.say(follow_up_lead(q));
            say_best(fresh, 1);
            return speech.text();
          }
          // Nothing new on it in the CV: the last answer's story, from the side the follow-up asks about.
          std::string last = to_lower(context.earlier_answers.back().second);
          for (const auto &p : m.points()) {
            if (p.section != CvSection::Experience && p.section != CvSection::Projects) continue;
            bool current = p.role >= 0 && cv.roles[p.role].current;
            std::string told = first_person(p.text, current);
            auto [done, result] = story_parts(told);
            std::string core = to_lower(without_end_punctuation(done));
            std::string object = to_lower(story_object(told));
            // The action must be 12 characters or more and the object 10 or more, so short common
            // phrases do not tie a point to the last answer.
            bool in_last = (core.size() >= 12 && last.find(core.substr(core.find(' ') + 1)) != std::string::npos) ||
                           (object.size() >= 10 && last.find(object) != std::string::npos);
            if (!in_last) continue;
            std::string side = result.empty() ? lower_first(done) : result;
            speech.say(follow_up_frame(q, story_object(told)) + side + ".");
            return speech.text();
          }
        }
      }
      // Which tools of a kind: the CV's own names of that kind, said in a sentence. Only when the
      // question asks which ("Have you built streaming pipelines?" asks for a story).
      std::vector<std::string> named;
      // Tool names are listed only when the question asks which; every family whose cue appears
      // adds its names.
      bool asks_which = contains_any(q, {"which", "what", "tools", "use for"});
      for (const auto &f : tool_families()) {
        if (!asks_which) break;
        bool asked = std::any_of(f.cues.begin(), f.cues.end(), [&](std::string_view c) { return q.find(c) != std::string::npos; });
        if (!asked) continue;
        for (const auto &skill : cv.skills) {
          std::string base = to_lower(trim(skill.substr(0, skill.find(" ("))));
          // The skill's lowercased base must equal one of the family's names, and the skill is
          // said as the CV writes it.
          if (std::find(f.names.begin(), f.names.end(), base) != f.names.end()) named.push_back(trim(skill.substr(0, skill.find(" ("))));
        }
      }
      if (!named.empty()) speech.say("I mostly work with " + spoken_list(named) + ".");
      // With tools named, one story backs them up; otherwise as many points as wanted.
      auto points = m.matching(question, named.empty() ? wanted : 1);
      // A technology the CV lists but no line describes.
      bool all_told = std::all_of(points.begin(), points.end(), [&](const Point *p) { return speech.repeats(*p); });
      if (all_told && named.empty()) {
        for (const auto &skill : cv.skills) {
          std::string s = to_lower(trim(skill));
          // The skill's whole lowercased text must start at a word of the question.
          if (s.size() >= 2 && (" " + q + " ").find(" " + s) != std::string::npos) {
            // The tools of the same kind on the CV come along: "Salesforce, alongside HubSpot and Clari".
            std::vector<std::string> companions;
            for (const auto &f : tool_families()) {
              if (std::find(f.names.begin(), f.names.end(), s) == f.names.end()) continue;
              for (const auto &other : cv.skills) {
                std::string o = to_lower(trim(other.substr(0, other.find(" ("))));
                if (o != s && std::find(f.names.begin(), f.names.end(), o) != f.names.end() && companions.size() < 3)
                  companions.push_back(trim(other.substr(0, other.find(" ("))));
              }
            }
            std::string toolset = "I use " + trim(skill) + " regularly" +
                                  (companions.empty() ? "" : ", alongside " + spoken_list(companions)) +
                                  "; it's part of my day-to-day toolset";
            if (!cv.roles.empty())
              toolset += std::string(cv.roles[0].current ? " as " : " from my time as ") +
                         article_for(spoken_title(cv.roles[0].title)) + " " + spoken_title(cv.roles[0].title) +
                         (cv.roles[0].employer.empty() ? "" : " at " + cv.roles[0].employer);
            speech.say(toolset + ".");
            // Recording the skill keeps the no-points fallback below from also speaking.
            named.push_back(skill);
            break;
          }
        }
      }
      if (!points.empty()) {
        std::string opening = story_opening(question);
        const Point *lead = points.front();
        // The question's own story framing opens the answer with the lead point's employer;
        // marking that employer as named stops say_point from prefixing it again.
        if (!opening.empty() && lead->role >= 0 && !cv.roles[lead->role].employer.empty() && !speech.repeats(*lead)) {
          speech.say(opening + " was at " + cv.roles[lead->role].employer + ".");
          speech.employer_named(lead->role);
        }
        say_best(points, wanted);
        // The closing needs a role or a company; without either, where would only be the bare
        // "this role".
        if (!context.role.empty() || !context.company.empty()) speech.say(closing(question, where, 2));
      } else if (named.empty()) {
        static const char *const nearest[] = {"Let me think of the closest situation I've been in.",
                                              "The closest example from my own work is this one.",
                                              "I'll answer with something I've actually done.",
                                              "Here's the nearest thing from my experience."};
        // With no matching point, a lead-in is said, then one point from the three best for the
        // job.
        speech.say(nearest[pick(question, 4)]);
        say_best(m.best_for_the_job(3), 1);
        // This last sentence is said only when the material has no points at all and nothing
        // starting with "At " was said.
        if (speech.text().find("At ") == std::string::npos && m.points().empty())
          speech.say("I'd walk you through the situation, what I did myself, and the result.");
      }
      break;
    }
  }
  std::string out = speech.text();
  // When nothing was said, any unsaid work point, in job-fit order, is tried, and after that a
  // fixed generic answer.
  if (out.empty()) {
    // Nothing fitted that was not said already: a fact of the CV the interview has not heard yet.
    say_best(m.best_for_the_job(m.points().size()), 1);
    out = speech.text();
  }
  if (out.empty())
    out = "Let me think about that for a second. I'd start from the goal, weigh the options and their trade-offs, "
          "and pick the simplest one that does the job.";
  return out;
}

}  // namespace tv

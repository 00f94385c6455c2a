/*
 * Turns the plain text of a CV into a CvProfile: section items, job roles, skills, languages and
 * personal facts such as notice period or right to work. read_cv walks the text line by line and
 * tracks the current section from headings recognised by heading_kind. Each line is first tried as
 * a labelled fact, then handled according to its section; job header lines open a role, which
 * later Experience and Projects items point to by index. looks_like_cv applies the same heading
 * test to decide whether a text is a CV at all. content_terms gives the stop-word-free, stemmed
 * words of a text.
 */
#include "cv_reader.h"

#include <algorithm>
#include <map>
#include <optional>
#include <regex>
#include <set>

#include "text_util.h"

namespace tv {

namespace {

// Words content_terms drops because they frame a question or fill speech instead of naming a
// topic.
const std::set<std::string> &stop_words() {
  static const std::set<std::string> words = {
      "a", "about", "an", "and", "any", "are", "as", "at", "be", "been", "but", "by", "can", "could", "describe",
      "did", "do", "does", "for", "from", "give", "had", "has", "have", "how", "i", "if", "in", "into", "is", "it",
      "its", "me", "my", "of", "on", "or", "our", "please", "so", "some", "tell", "that", "the", "their", "them",
      "then", "there", "these", "they", "this", "to", "us", "was", "we", "were", "what", "when", "where", "which",
      "who", "why", "will", "with", "would", "you", "your", "yourself", "talk", "walk", "through", "explain",
      "example", "time", "share", "like", "just", "okay", "ok", "so", "um", "uh", "well", "really", "very", "also",
      "more", "most", "much", "one", "all", "get", "got", "let", "know", "think", "want", "you're", "you've", "you'd",
      "i'm", "i've", "i'd", "we're", "it's"};
  return words;
}

// A light stemmer: enough that "deploying", "deployed" and "deployment" meet.
std::string stem(std::string w) {
  // Removes `suffix` only if at least min_left characters remain, so short words survive: "ring"
  // keeps its "ing", while "deploying" becomes "deploy".
  auto strip = [&](std::string_view suffix, std::size_t min_left) {
    if (w.size() >= suffix.size() + min_left && w.ends_with(suffix)) {
      w.resize(w.size() - suffix.size());
      return true;
    }
    return false;
  };
  // The || chain stops at the first suffix removed, so at most one comes off, and longer suffixes
  // are tried before their tails: "deployments" loses "ments", not just "s".
  strip("ments", 3) || strip("ment", 3) || strip("ations", 3) || strip("ation", 3) || strip("ings", 3) ||
      strip("ing", 3) || strip("ate", 4) || strip("ied", 3) || strip("ies", 3) || strip("ed", 3) || strip("es", 3) ||
      strip("ly", 3) || strip("er", 4) || strip("s", 3);
  return w;
}

// Marks are tried in this order, and each must be followed by a space, a tab or the end of the
// line.
const std::vector<std::string> &bullet_marks() {
  static const std::vector<std::string> marks = {"\xE2\x80\xA2", "\xE2\x96\xAA", "\xE2\x97\x8F", "\xE2\x80\x93",
                                                 "\xE2\x80\x94", "\xC2\xB7", "-", "*", "+", ">"};
  return marks;
}

// Removes a leading bullet mark; says whether there was one.
bool strip_bullet(std::string &s) {
  bool had = false;
  // Repeats until no mark matches, so stacked marks as in "- * item" all go, while "-based" keeps
  // its dash because no space follows it.
  for (bool again = true; again && !s.empty();) {
    again = false;
    for (const auto &b : bullet_marks())
      if (s.starts_with(b) && (s.size() == b.size() || s[b.size()] == ' ' || s[b.size()] == '\t')) {
        s = trim(s.substr(b.size()));
        had = again = true;
      }
  }
  return had;
}

// Section headings in the CV languages users write in, lower case, without a trailing colon.
CvSection heading_kind(const std::string &line, bool &is_heading, bool unknown_allowed) {
  static const std::map<std::string, CvSection> headings = {
      {"summary", CvSection::Summary}, {"profile", CvSection::Summary}, {"professional summary", CvSection::Summary},
      {"about me", CvSection::Summary}, {"about", CvSection::Summary}, {"personal profile", CvSection::Summary},
      {"objective", CvSection::Summary}, {"profil", CvSection::Summary}, {"profiel", CvSection::Summary},
      {"experience", CvSection::Experience}, {"work experience", CvSection::Experience},
      {"professional experience", CvSection::Experience}, {"employment", CvSection::Experience},
      {"employment history", CvSection::Experience}, {"career history", CvSection::Experience},
      {"work history", CvSection::Experience}, {"career", CvSection::Experience},
      {"berufserfahrung", CvSection::Experience}, {"werkervaring", CvSection::Experience},
      {"expérience professionnelle", CvSection::Experience}, {"experiencia", CvSection::Experience},
      {"education", CvSection::Education}, {"academic background", CvSection::Education},
      {"qualifications", CvSection::Education}, {"ausbildung", CvSection::Education},
      {"opleiding", CvSection::Education}, {"formation", CvSection::Education}, {"studies", CvSection::Education},
      {"skills", CvSection::Skills}, {"technical skills", CvSection::Skills}, {"tools", CvSection::Skills},
      {"core skills", CvSection::Skills}, {"key skills", CvSection::Skills}, {"technologies", CvSection::Skills},
      {"tech stack", CvSection::Skills}, {"competencies", CvSection::Skills}, {"kenntnisse", CvSection::Skills},
      {"vaardigheden", CvSection::Skills}, {"compétences", CvSection::Skills},
      {"languages", CvSection::Languages}, {"language skills", CvSection::Languages},
      {"sprachen", CvSection::Languages}, {"talen", CvSection::Languages}, {"langues", CvSection::Languages},
      {"certifications", CvSection::Certifications}, {"certificates", CvSection::Certifications},
      {"licenses and certifications", CvSection::Certifications}, {"courses", CvSection::Certifications},
      {"training", CvSection::Certifications}, {"projects", CvSection::Projects},
      {"selected projects", CvSection::Projects}, {"side projects", CvSection::Projects},
      {"publications", CvSection::Projects}, {"awards", CvSection::Projects},
      {"interests", CvSection::Interests}, {"hobbies", CvSection::Interests},
      {"volunteering", CvSection::Interests}, {"other", CvSection::Other},
      {"additional information", CvSection::Other}, {"personal details", CvSection::Other},
      {"other details", CvSection::Other}, {"other information", CvSection::Other},
      {"personal information", CvSection::Other}, {"additional details", CvSection::Other},
      {"personal statement", CvSection::Summary}, {"career summary", CvSection::Summary},
      {"training and certifications", CvSection::Certifications},
      {"certifications and training", CvSection::Certifications}, {"licences and certifications", CvSection::Certifications},
      {"professional development", CvSection::Certifications}, {"training", CvSection::Certifications},
      {"contact", CvSection::Header}, {"references", CvSection::Header}};
  // Matched in lower case with trailing colons and spaces removed and everything from " & " cut
  // off: "Skills & Tools:" becomes "skills".
  std::string key = to_lower(trim(line));
  while (!key.empty() && (key.back() == ':' || key.back() == ' ')) key.pop_back();
  auto amp = key.find(" & ");
  if (amp != std::string::npos) key = key.substr(0, amp);  // "Skills & Tools"
  auto it = headings.find(key);
  is_heading = it != headings.end();
  if (is_heading) return it->second;
  // A heading we do not know by name ("OTHER DETAILS"): a few words in capitals, without digits.
  auto w = words(line);
  // Unknown headings: the raw line must have no lower-case ASCII letter, at least one capital, and
  // no digit or '@'; "OTHER DETAILS" passes, while "SALES, EMEA" fails on the comma tested next.
  bool capitals = std::none_of(line.begin(), line.end(), [](char c) { return c >= 'a' && c <= 'z'; }) &&
                  std::any_of(line.begin(), line.end(), [](char c) { return c >= 'A' && c <= 'Z'; }) &&
                  std::none_of(line.begin(), line.end(), [](char c) { return (c >= '0' && c <= '9') || c == '@'; });
  // unknown_allowed lets the caller refuse capitalised lines, such as a name; such a heading still
  // reports Other, and is_heading tells the caller whether to switch section.
  is_heading = unknown_allowed && capitals && !w.empty() && w.size() <= 4 && line.size() >= 4 && line.find(',') == std::string::npos;
  return CvSection::Other;
}

bool has_year(std::string_view s) {
  // Any 19xx or 20xx digit run counts, even inside a longer number.
  static const std::regex year(R"((19|20)\d\d)");
  return std::regex_search(s.begin(), s.end(), year);
}

bool says_present(std::string_view s) {
  // Each word of the text is looked up whole, so a cue inside a longer word does not count.
  static const std::set<std::string> now = {"present", "now", "current", "today", "heute", "heden", "nu", "ongoing",
                                            "aujourd", "jetzt", "oggi", "atual", "actualidad"};
  for (const auto &w : words(s))
    if (now.contains(w)) return true;
  return false;
}

const std::set<std::string> &role_words() {
  static const std::set<std::string> s = {
      "engineer", "developer", "analyst", "manager", "designer", "lead", "consultant", "scientist", "architect",
      "intern", "director", "head", "specialist", "officer", "administrator", "programmer", "researcher",
      "coordinator", "owner", "assistant", "associate", "teacher", "nurse", "accountant", "tester", "advisor",
      "executive", "founder", "cto", "ceo", "vp", "sre", "devops", "trainee", "student", "technician", "writer",
      "sister", "matron", "midwife", "practitioner", "representative", "therapist", "physiotherapist", "paramedic",
      "lecturer", "tutor", "sdr", "rep", "partner", "principal", "supervisor", "clerk", "agent"};
  return s;
}

bool names_a_role(std::string_view s) {
  for (const auto &w : words(s))
    if (role_words().contains(w)) return true;
  return false;
}

std::vector<std::string> split_any(std::string_view s, std::initializer_list<std::string_view> seps) {
  std::vector<std::string> out;
  std::string cur;
  int depth = 0;  // "English (C2, fluent)" stays one part
  // Separators match only outside parentheses, and at each position the first matching separator
  // in list order wins. Parts are trimmed and empty ones dropped: "Go, , Rust (1.7, stable)" split
  // on "," gives "Go" and "Rust (1.7, stable)".
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] == '(') ++depth;
    if (s[i] == ')' && depth > 0) --depth;
    bool cut = false;
    for (auto sep : seps)
      if (depth == 0 && s.substr(i, sep.size()) == sep) {
        out.push_back(trim(cur));
        cur.clear();
        i += sep.size();
        cut = true;
        break;
      }
    if (!cut) cur.push_back(s[i++]);
  }
  out.push_back(trim(cur));
  out.erase(std::remove_if(out.begin(), out.end(), [](const std::string &x) { return x.empty(); }), out.end());
  return out;
}

// "Senior Backend Engineer, Parcelwise GmbH, Berlin (March 2021 – present)" or
// "Bol.com, Utrecht | Senior Data Analyst | 2021 – now": a job's title and employer, or nothing.
std::optional<CvRole> role_header(const std::string &line) {
  // A header must carry a year or a present-time word, and lines over 160 characters are refused.
  if (!has_year(line) && !says_present(line)) return std::nullopt;
  if (line.size() > 160) return std::nullopt;
  std::string without_dates = line;
  // Everything from the first '(' is dropped, so a bracketed date range does not become a part.
  auto paren = without_dates.find('(');
  if (paren != std::string::npos) without_dates = without_dates.substr(0, paren);
  // Date parts are discarded, the first remaining part with a role word becomes the title, and the
  // first other remaining part becomes the employer. "Bol.com, Utrecht | Senior Data Analyst |
  // 2021 – now" gives the title "Senior Data Analyst" and the employer "Bol.com"; " at " also
  // splits "Engineer at Acme".
  auto parts = split_any(without_dates, {" | ", "|", " \xE2\x80\x94 ", " \xE2\x80\x93 ", " @ ", " at ", ", "});
  std::vector<std::string> kept;
  for (auto &p : parts)
    if (!has_year(p) && !says_present(p)) kept.push_back(p);
  if (kept.empty()) return std::nullopt;
  CvRole role;
  // Judged on the whole line, so a "present" inside the dropped brackets still marks the role as
  // current.
  role.current = says_present(line);
  auto title = std::find_if(kept.begin(), kept.end(), [](const std::string &p) { return names_a_role(p); });
  // Without a role word the line is no header, even with dates, and read_cv keeps it as an item
  // instead.
  if (title == kept.end()) return std::nullopt;
  role.title = *title;
  for (auto &p : kept)
    if (&p != &*title) {
      role.employer = p;
      break;
    }
  return role;
}

// Declared ahead because labelled_fact passes the later parts of a location value to it.
bool stated_fact(const std::string &sentence, CvProfile &cv);

// "Notice period: three months" and the like: a label the answers look for, and its value.
bool labelled_fact(const std::string &line, CvProfile &cv, CvSection &interests_out) {
  auto colon = line.find(':');
  // A colon past position 40, or an empty value, means the line has no label.
  if (colon == std::string::npos || colon > 40) return false;
  std::string label = to_lower(trim(line.substr(0, colon)));
  std::string value = trim(line.substr(colon + 1));
  if (value.empty()) return false;
  auto is = [&](std::initializer_list<const char *> names) {
    return std::any_of(names.begin(), names.end(), [&](const char *n) { return label.find(n) != std::string::npos; });
  };
  // Labels are matched as substrings, and the first matching branch wins, so "Notice period and
  // salary" sets only notice_period; the value replaces any earlier one, unlike stated_fact, which
  // appends.
  if (is({"notice", "kündigungsfrist", "opzegtermijn", "préavis"})) cv.notice_period = value;
  else if (is({"availab", "start date", "verfügbar", "beschikbaar", "disponibilit"})) {
    cv.availability = value;
    std::string l = to_lower(value);
    // An availability that mentions nights, weekends, a rota, shifts or on-call is copied to
    // shifts as well.
    for (const char *cue : {"nights", "weekends", "rota", "shifts", "on call", "on-call"})
      if (l.find(cue) != std::string::npos) {
        cv.shifts = value;
        break;
      }
  } else if (is({"travel"})) cv.travel = value;
  else if (is({"driving", "licence", "license"})) cv.driving = value;
  else if (is({"salary", "compensation", "gehalt", "salaris"})) cv.salary = value;
  else if (is({"work permit", "visa", "right to work", "arbeitserlaubnis", "werkvergunning", "citizenship", "nationality"}))
    cv.work_permit = value;
  else if (is({"location", "based in", "wohnort", "woonplaats", "address"})) {
    // "Bristol; full UK driving licence": the place, then other facts.
    auto parts = split_any(value, {";"});
    // Only the first ';' part can be the place, and only if it is not contact data such as a
    // street address; the remaining parts go through stated_fact.
    if (!parts.empty() && !is_contact_line(parts[0])) cv.location = parts[0];
    for (std::size_t k = 1; k < parts.size(); ++k) stated_fact(parts[k], cv);
  } else if (is({"languages", "sprachen", "talen", "langues"})) {
    for (auto &l : split_any(value, {",", ";", "\xC2\xB7", "|"})) cv.languages.push_back(l);
  } else if (is({"skills", "tools", "technologies", "tech stack", "kenntnisse"})) {
    for (auto &s : split_any(value, {",", ";", "\xC2\xB7", "|", " / "})) cv.skills.push_back(s);
  } else if (is({"interests", "hobbies"})) {
    // Interests become an item with no role (-1), and interests_out is set to Interests.
    cv.items.push_back({CvSection::Interests, value, -1});
    interests_out = CvSection::Interests;
  } else {
    return false;
  }
  return true;
}

// Which stated fact a sentence of the CV's personal details gives, added to its field: notice, right
// to work, salary, place, start, travel, shifts, driving. Says whether it gave any.
bool stated_fact(const std::string &sentence, CvProfile &cv) {
  std::string s = trim(sentence);
  while (!s.empty() && (s.back() == '.' || s.back() == ';')) s.pop_back();
  if (s.empty()) return false;
  std::string l = to_lower(s);
  auto has = [&](std::initializer_list<const char *> cues) {
    return std::any_of(cues.begin(), cues.end(), [&](const char *c) { return l.find(c) != std::string::npos; });
  };
  // A fact is appended after "; " unless the field already contains it, so repeated sentences are
  // stored once. Every test below runs, so one sentence can fill several fields: "Based in Leeds,
  // happy to travel" goes to both location and travel.
  auto add = [&](std::string &field) {
    if (field.find(s) != std::string::npos) return;
    field += field.empty() ? s : "; " + s;
  };
  bool any = false;
  if (has({"notice"})) add(cv.notice_period), any = true;
  if (has({"citizen", "sponsorship", "visa", "right to work", "leave to remain", "work permit", "authorized to work",
           "authorised to work", "stamp 4", "settled status", "permission to work", "green card", "permanent resident"}))
    add(cv.work_permit), any = true;
  if (has({"salary", "on-target", "on target earnings", "ote ", "earnings", "base of", "compensation", "per annum",
           "day rate", "package of"}))
    add(cv.salary), any = true;
  if (has({"based in", "live in", "living in", "located in", "relocat", "commut", "hybrid", "remote"}))
    add(cv.location), any = true;
  if (has({"available", "availability", "start in", "start on", "start from", "can start", "start date"}))
    add(cv.availability), any = true;
  if (has({"travel"})) add(cv.travel), any = true;
  if (has({"nights", "night shifts", "weekends", "rota", "shifts", "bank holidays", "on-call", "on call"}))
    add(cv.shifts), any = true;
  if (has({"driving licen", "driver's licen", "drivers licen", "driving license", "own car"})) add(cv.driving), any = true;
  return any;
}

// A line that is only a list of names ("Go, Python, PostgreSQL, Kafka"): at least three short parts.
bool bare_list(const std::string &line) {
  // Needs three or more parts, each of at most four words: "Go, Python, PostgreSQL" qualifies,
  // "Led the team, shipped it" does not.
  auto parts = split_any(line, {",", "\xC2\xB7", "|", ";", " / "});
  if (parts.size() < 3) return false;
  return std::all_of(parts.begin(), parts.end(), [](const std::string &p) { return words(p).size() <= 4; });
}

}  // namespace

// Trims, then removes every stacked leading bullet mark.
std::string without_bullet(std::string_view line) {
  std::string s = trim(line);
  strip_bullet(s);
  return s;
}

std::vector<std::string> content_terms(std::string_view text) {
  std::vector<std::string> out;
  // One-letter words and stop words are dropped before stemming: "deploying services" gives
  // "deploy" and "servic".
  for (auto &w : words(text))
    if (!stop_words().contains(w) && w.size() > 1) out.push_back(stem(w));
  return out;
}

bool is_contact_line(std::string_view line) {
  static const std::regex email(R"([A-Za-z0-9._%+-]+@[A-Za-z0-9-]+\.[A-Za-z.]+)");
  static const std::regex link(R"((https?://|www\.|linkedin\.|github\.|xing\.|\.com/|\.io/))", std::regex::icase);
  static const std::regex phone(R"(\+?\d[\d \-/().]{7,}\d)");
  static const std::regex street(
      R"(\b\d{4,5}\s+[A-Z][a-z]+|\b[A-Z][a-z]+(stra(ss|ß)e|str\.|straat|weg|laan|gasse|platz)\s*\d+|\d+\s+[A-Z][a-z]+\s+(Street|St\.|Road|Rd\.|Avenue|Ave\.|Lane|Drive))");
  std::string s(line);
  // An e-mail address, a web link or a street-style address anywhere in the line makes it contact
  // data.
  if (std::regex_search(s, email) || std::regex_search(s, link) || std::regex_search(s, street)) return true;
  for (std::sregex_iterator it(s.begin(), s.end(), phone), end; it != end; ++it) {
    std::string digits;
    for (char c : it->str())
      if (c >= '0' && c <= '9') digits.push_back(c);
    // A phone-like run counts only with nine or more digits and when its first four characters
    // hold no year, so "2015 - 2019 - 2021" is not taken for a phone number.
    if (digits.size() >= 9 && !has_year(it->str().substr(0, 4))) return true;
  }
  std::string l = to_lower(s);
  // A leading label such as "phone:" marks contact data even when the value itself is not
  // recognised.
  for (const char *label : {"phone:", "tel:", "telephone:", "mobile:", "e-mail:", "email:", "address:", "adresse:"})
    if (l.starts_with(label)) return true;
  return false;
}

bool looks_like_cv(std::string_view text) {
  std::set<CvSection> seen;
  for (auto &raw : split_any(text, {"\n"})) {
    std::string line = trim(raw);
    // Only lines of 60 characters or fewer are tested, and unknown capitalised headings are not
    // accepted here.
    if (line.empty() || line.size() > 60) continue;
    bool is_heading = false;
    CvSection kind = heading_kind(line, is_heading, false);
    if (is_heading && kind != CvSection::Header && kind != CvSection::Other) seen.insert(kind);
  }
  // A CV needs two different sections besides Header and Other, one of them Experience or
  // Education.
  return seen.size() >= 2 && (seen.contains(CvSection::Experience) || seen.contains(CvSection::Education));
}

CvProfile read_cv(std::string_view text) {
  CvProfile cv;
  CvSection section = CvSection::Header;
  // Counts the lines seen while in Header, contact lines included, so that only the second one can
  // become the headline.
  int header_line = 0;
  // Index in cv.roles of the last job header in the current section, or -1; every heading resets
  // it, so items never attach to a role from an earlier section.
  int role = -1;
  for (auto &raw : split_any(text, {"\n"})) {
    std::string line = trim(raw);
    if (line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    bool is_heading = false;
    // The name on the first line is often in capitals too: it is not a heading.
    CvSection kind = heading_kind(line, is_heading, section != CvSection::Header || header_line > 0);
    if (is_heading) {
      section = kind;
      role = -1;
      continue;
    }
    CvSection interests = section;
    // Labelled facts are tried before section handling, so "Skills: Go, Rust" inside Experience
    // still goes to skills.
    if (labelled_fact(line, cv, interests)) continue;
    // Personal details written as sentences: "US citizen. Based in Chicago. Two weeks' notice."
    if (section == CvSection::Other) {
      bool any = false;
      for (const auto &sentence : sentences(without_bullet(line))) {
        CvSection ignored = section;
        if (labelled_fact(trim(sentence), cv, ignored) || stated_fact(sentence, cv)) any = true;
      }
      if (any) continue;
    }

    if (section == CvSection::Header) {
      // Name, title, and contact lines: the title and the place are kept, nothing else.
      ++header_line;
      // Contact lines, and lines joined by the listed separators, are split into parts; the first
      // part with a comma, no year, no contact data and at most five words becomes the location,
      // e.g. "Berlin, Germany".
      if (is_contact_line(line) || line.find(" \xC2\xB7 ") != std::string::npos || line.find(" | ") != std::string::npos) {
        for (auto &part : split_any(line, {" \xC2\xB7 ", " | ", " \xE2\x80\xA2 "}))
          if (cv.location.empty() && !is_contact_line(part) && !has_year(part) && part.find(',') != std::string::npos &&
              words(part).size() <= 5)
            cv.location = part;
        continue;
      }
      // Only the second header line, at most eight words long, can become the headline; any other
      // header line is dropped.
      if (header_line == 2 && cv.headline.empty() && words(line).size() <= 8) cv.headline = line;
      continue;
    }
    if (is_contact_line(line)) continue;
    // Bullets are removed only now, after the heading, fact and header checks have seen the raw
    // line; whether a bullet was present decides if the line may be a role header.
    bool bulleted = strip_bullet(line);
    if (line.empty()) continue;

    switch (section) {
      case CvSection::Skills:
        for (auto &s : split_any(line, {",", ";", "\xC2\xB7", "|", " / ", "\xE2\x80\xA2"})) cv.skills.push_back(s);
        break;
      case CvSection::Languages:
        for (auto &l : split_any(line, {",", ";", "\xC2\xB7", "|"})) cv.languages.push_back(l);
        break;
      case CvSection::Experience:
      case CvSection::Projects:
        // Bulleted lines are never job headers; an unbulleted line with dates and a role word
        // opens a new role.
        if (!bulleted) {
          if (auto r = role_header(line)) {
            cv.roles.push_back(*r);
            role = static_cast<int>(cv.roles.size()) - 1;
            break;
          }
        }
        // A bare list inside Experience or Projects adds skills instead of an item.
        if (bare_list(line)) {
          for (auto &s : split_any(line, {",", ";", "\xC2\xB7", "|", " / "})) cv.skills.push_back(s);
          break;
        }
        // Any other line becomes an item tied to the current role index, -1 when no role has been
        // opened.
        cv.items.push_back({section, line, role});
        break;
      case CvSection::Summary:
        // Summary text is split into sentences, each stored as its own item with no role.
        for (auto &s : sentences(line)) cv.items.push_back({section, s, -1});
        break;
      default:
        // Elsewhere bare lists are discarded, except in Interests, Education and Certifications,
        // where they are kept as items.
        if (bare_list(line) && section != CvSection::Interests && section != CvSection::Education &&
            section != CvSection::Certifications)
          break;
        cv.items.push_back({section, line, -1});
    }
  }
  // A CV without any heading we know: every line after the name and title may say something.
  if (section == CvSection::Header && cv.items.empty()) {
    int n = 0;
    for (auto &raw : split_any(text, {"\n"})) {
      std::string line = trim(raw);
      // The first two lines are the name and the title, unless they are sentences themselves.
      if (line.empty() || (++n <= 2 && words(line).size() < 6) || is_contact_line(line) || bare_list(line)) continue;
      strip_bullet(line);
      // Most lines of such a CV are what the candidate did.
      if (words(line).size() >= 4) cv.items.push_back({CvSection::Experience, line, -1});
    }
  }
  return cv;
}

}  // namespace tv

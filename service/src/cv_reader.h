#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace tv {

// Where a line of a CV stands. Contact lines and bare skill lists are kept apart so that nothing
// reads them out.
enum class CvSection { Header, Summary, Experience, Education, Skills, Languages, Certifications, Projects,
                       Interests, Other };

// One job of the CV's work history.
struct CvRole {
  std::string title;     // "Senior Backend Engineer"
  std::string employer;  // "Parcelwise GmbH"
  bool current = false;  // its dates run to "present"
};

// A line of the CV that says something about the candidate (an achievement, a summary sentence, a
// degree), without its bullet mark.
struct CvItem {
  CvSection section = CvSection::Other;
  std::string text;
  int role = -1;  // index into CvProfile::roles for work-history items
};

// What a CV says, sorted into what the answers need.
struct CvProfile {
  std::string headline;  // the title line under the name ("Senior Backend Engineer")
  std::string location;  // "Berlin, Germany"
  std::vector<CvRole> roles;  // as listed, usually newest first
  std::vector<CvItem> items;
  std::vector<std::string> skills;     // single names from skill and tool lists
  std::vector<std::string> languages;  // "Polish (native)", "Dutch – native"
  // Stated facts, as the CV words them: after a label ("Notice period: one month") or as a sentence of
  // their own ("US citizen.", "Happy to travel up to 40% of the time.").
  std::string notice_period, availability, salary, work_permit;
  std::string travel;   // how much the candidate can travel
  std::string shifts;   // nights, weekends, rotas, on-call
  std::string driving;  // a driving licence
};

CvProfile read_cv(std::string_view text);

// Whether a text reads like a CV: it has at least two of a CV's usual section headings, one of them
// the work history or the education. Offered to the user as a hint, never acted on alone.
bool looks_like_cv(std::string_view text);

// Whether a line is contact data: an e-mail address, a phone number, a web link or a postal address.
bool is_contact_line(std::string_view line);

// The line without a leading bullet mark ("-", "*", "•", "▪", "–", ...).
std::string without_bullet(std::string_view line);

// Lower-case, stemmed content words of a text (no stop words): what passages are matched on.
std::vector<std::string> content_terms(std::string_view text);

}  // namespace tv

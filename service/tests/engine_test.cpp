// The answer engine, the chat endpoint with its fallback, text extraction, and where content is found.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <set>
#include <nlohmann/json.hpp>
#include <thread>

#include <unistd.h>

#include "answer_engine.h"
#include "config.h"
#include "cv_reader.h"
#include "spoken_answer.h"
#include "text_util.h"
#include "doc_text.h"
#include "login_throttle.h"
#include "request_gate.h"
#include "request_origin.h"
#include "fixtures.h"
#include "service_process.h"

using namespace tv;
using nlohmann::json;

// The cases cover spoken questions that lack a question mark, in several languages, alongside
// statements and small talk. Each is judged by looks_like_question on its own, so "how are you"
// and the empty string must both count as no question.
TEST(QuestionDetection, SpokenQuestionsWithoutPunctuation) {
  struct Case {
    const char *text;
    bool question;
  } cases[] = {
      {"tell me about your experience with kubernetes", true},
      {"so how did you handle the outage", true},
      {"okay and why do you want to leave your current job", true},
      {"Walk me through your last project", true},
      {"can you explain what a deadlock is", true},
      {"I'm curious what drew you to this role", true},
      {"Is that right?", true},
      {"¿Por qué quieres trabajar aquí", true},
      {"warum möchten Sie bei uns arbeiten", true},
      {"pourquoi voulez-vous ce poste", true},
      {"wir sind ein Team von zwölf Leuten", false},
      {"thanks that sounds great", false},
      {"okay", false},
      {"we are a team of twelve engineers in Berlin", false},
      {"how are you", false},
      {"", false},
  };
  // The streamed text names the failing case in the test output.
  for (const auto &k : cases) EXPECT_EQ(looks_like_question(k.text), k.question) << k.text;
}

namespace {
// Builds a context in which the CV, the one document and the job description each hold a different
// fact. Later tests can then tell from an answer's or passage's text which source it came from.
AnswerContext sample_context() {
  AnswerContext c;
  c.company = "Acme";
  c.role = "Site Reliability Engineer";
  c.cv_text =
      "Jordan Lee\nSenior engineer with 7 years in infrastructure.\n"
      "- Led the migration of 40 services to Kubernetes, cutting deploy time by 70%.\n"
      "- Resolved a conflict between two teams over on-call ownership by writing a shared runbook.\n"
      "- Built the billing pipeline in Python.\n";
  c.documents = {{"stories.md", "At Globex I reduced cloud costs by 35% by rightsizing databases."}};
  c.job_description = "You will own our Terraform modules and observability stack.";
  return c;
}
}  // namespace

TEST(PassageSelection, PicksTheSourcesThatFitTheQuestion) {
  auto c = sample_context();
  // The third argument caps how many passages come back. The cost question shares words only with
  // the document, so its top passage is labelled "document:" plus the file name. CV passages are
  // labelled "cv".
  auto p = select_passages("how did you reduce cloud costs", c, 2);
  ASSERT_FALSE(p.empty());
  EXPECT_EQ(p[0].source, "document:stories.md");
  EXPECT_NE(p[0].text.find("35%"), std::string::npos);

  auto k = select_passages("Kubernetes migrations", c, 1);
  ASSERT_EQ(k.size(), 1u);
  EXPECT_EQ(k[0].source, "cv");
  EXPECT_NE(k[0].text.find("Kubernetes"), std::string::npos);

  // A question that shares no words with any source gives no passages rather than a weak match,
  // and so does an empty context.
  EXPECT_TRUE(select_passages("what is your favourite colour", c, 3).empty());
  EXPECT_TRUE(select_passages("anything", AnswerContext{}, 3).empty());
}

TEST(BuiltinAnswer, SpokenFirstPersonFromTheMaterial) {
  auto c = sample_context();
  // The CV bullet on team conflict must come back as a spoken sentence: the "- " mark is dropped
  // and "I" is put before its verb.
  std::string a = builtin_answer("Tell me about a time you dealt with a conflict between teams", c);
  EXPECT_NE(a.find("I resolved a conflict between two teams"), std::string::npos) << a;
  EXPECT_EQ(a.find("- "), std::string::npos) << "no bullet marks in a spoken answer: " << a;
  // Closing sentences vary (or are left out): answers to different questions do not all end alike.
  std::set<std::string> endings;
  // Five different questions are asked, and at least four distinct last sentences are required, so
  // one repeat is tolerated.
  for (const char *q : {"Tell me about a time you dealt with a conflict between teams", "How did you reduce cloud costs?",
                        "Tell me about your Kubernetes migration", "What are your strengths?", "Why do you want this role?"}) {
    auto s = sentences(builtin_answer(q, c));
    if (!s.empty()) endings.insert(s.back());
  }
  EXPECT_GE(endings.size(), 4u);

  // Nothing fits: a spoken answer from the CV rather than an empty text.
  std::string none = builtin_answer("Describe a situation where you had to learn Haskell quickly", c);
  // Haskell appears nowhere in the material, yet the answer must still exceed 60 characters and
  // speak in the first person.
  EXPECT_GT(none.size(), 60u);
  EXPECT_NE(none.find("I"), std::string::npos) << none;

  // Instructions asking for short answers give fewer points.
  AnswerContext brief = c;
  brief.instructions = "Keep answers short.";
  // The same question is asked with and without the brevity instruction. Only the two lengths are
  // compared, and the instruction's own words must not appear in the answer.
  std::string long_a = builtin_answer("Tell me about yourself", c);
  std::string short_a = builtin_answer("Tell me about yourself", brief);
  EXPECT_LT(short_a.size(), long_a.size());
  EXPECT_EQ(short_a.find("Keep answers short"), std::string::npos) << "instructions are not read out";
}

// Each sentence and each clause of a run of speech is judged, so one real question anywhere makes
// the whole text a question. A hearing check or a repeat request alone does not, and neither does
// a statement that merely opens with a question word. Verb-first openings count as questions in
// German, Dutch, French and Italian, but verb-second statements do not.
TEST(QuestionDetection, EverySentenceAndClauseIsJudged) {
  struct Case {
    const char *text;
    bool question;
  } cases[] = {
      // The question is not the first sentence, or hides in an unpunctuated run of speech.
      {"Thanks for that. We use Go mostly. How would you approach a rewrite?", true},
      {"great thanks for that so tell me about a time you failed", true},
      {"so we use aws a lot how comfortable are you with it", true},
      // Small talk around a real question does not hide it, and alone is no question.
      {"Can you hear me okay? Good. Tell me about yourself.", true},
      {"Can you hear me okay?", false},
      {"Sorry, could you repeat that?", false},
      // Statements that open like questions.
      {"What I did was split the monolith.", false},
      {"How we work is mostly in sprints.", false},
      {"Why don't I start by telling you about the team.", false},
      // Verb-first questions and requests, but not verb-second statements.
      {"Haben Sie Erfahrung mit Kafka", true},
      {"Dann haben Sie bei Siemens gearbeitet.", false},
      {"heb je ooit een team geleid", true},
      {"Bedankt voor je tijd.", false},
      {"avez-vous déjà dirigé une équipe", true},
      {"ÊTES-VOUS disponible", true},
      {"Comme je disais, l'équipe est petite.", false},
      {"Mi racconti un progetto difficile", true},
      {"Como eu disse, a equipe é pequena.", false},
      {"¿Cuántos años de experiencia tienes", true},
  };
  for (const auto &k : cases) EXPECT_EQ(looks_like_question(k.text), k.question) << k.text;
}

TEST(CvReading, SortsTheLinesIntoWhatAnswersNeed) {
  // The CV mixes a contact line, two role layouts, bullet marks, a labelled skills line, a
  // languages section and a notice line, so that each field of the result is drawn from a
  // different shape of line.
  auto cv = read_cv(
      "Ana Silva\nData Engineer\nLisbon, Portugal \xC2\xB7 ana@example.org \xC2\xB7 +351 912 345 678\n\n"
      "EXPERIENCE\nData Engineer, Feedzai, Lisbon (2020 \xE2\x80\x93 present)\n"
      "\xE2\x80\xA2 Built streaming jobs in Spark that score 5,000 payments a second.\n"
      "Analyst | Farfetch | 2017 \xE2\x80\x93 2020\n- Owned the weekly sales report.\n"
      "Skills: Python, Spark, Airflow, SQL\n"
      "LANGUAGES\nPortuguese (native), English (C1, fluent)\n"
      "Education\nBSc Mathematics, University of Lisbon, 2014 - 2017\n"
      "Notice period: one month\n");
  // The line after the name becomes the headline. The place part of the contact line becomes the
  // location, with the address and phone number left out.
  EXPECT_EQ(cv.headline, "Data Engineer");
  EXPECT_EQ(cv.location, "Lisbon, Portugal");
  // Two roles are found from two layouts, "title, employer, place (years)" and "title | employer |
  // years". A range ending in "present" marks the role as current.
  ASSERT_EQ(cv.roles.size(), 2u);
  EXPECT_EQ(cv.roles[0].employer, "Feedzai");
  EXPECT_TRUE(cv.roles[0].current);
  EXPECT_EQ(cv.roles[1].title, "Analyst");
  EXPECT_EQ(cv.roles[1].employer, "Farfetch");
  EXPECT_FALSE(cv.roles[1].current);
  EXPECT_EQ(cv.skills, (std::vector<std::string>{"Python", "Spark", "Airflow", "SQL"}));
  EXPECT_EQ(cv.languages, (std::vector<std::string>{"Portuguese (native)", "English (C1, fluent)"}));
  EXPECT_EQ(cv.notice_period, "one month");
  // No item may keep an address or the skills list, so both are sorted into their own fields and
  // not into items.
  for (const auto &item : cv.items) {
    EXPECT_EQ(item.text.find('@'), std::string::npos) << item.text;
    EXPECT_EQ(item.text.find("Python, Spark"), std::string::npos) << "a skill list is no item";
  }
  auto owned = std::find_if(cv.items.begin(), cv.items.end(), [](const CvItem &i) { return i.text == "Owned the weekly sales report."; });
  ASSERT_NE(owned, cv.items.end());
  // role is an index into cv.roles: the value 1 ties the bullet to the second role, the one it
  // follows.
  EXPECT_EQ(owned->role, 1);

  // Addresses, phone numbers with or without a label, profile and site links, and a street address
  // with a postcode are all contact lines.
  for (const char *contact : {"jan@firma.nl", "+31 6 1234 5678", "linkedin.com/in/jan", "https://jan.dev",
                              "Hauptstraße 5, 10115 Berlin", "Phone: 0151 23456789"})
    EXPECT_TRUE(is_contact_line(contact)) << contact;
  // Place names, year ranges and sentences that contain numbers are not contact lines.
  for (const char *not_contact : {"Berlin, Germany", "2019 - 2023", "Cut costs by 30% in 2021"})
    EXPECT_FALSE(is_contact_line(not_contact)) << not_contact;
}

TEST(FirstPerson, EveryCvLineGetsItsSubject) {
  struct Case {
    const char *line;
    bool current;
    const char *spoken;
  } cases[] = {
      {"Cut costs by 30 %", false, "I cut costs by 30 %."},
      {"- Led the migration of 40 services.", false, "I led the migration of 40 services."},
      {"Own the analytics for checkout", true, "I own the analytics for checkout."},
      {"Owns the roadmap for payments", true, "I own the roadmap for payments."},
      {"Mentored four engineers; two were promoted", false, "I mentored four engineers, and two were promoted."},
      {"Responsible for the on-call rota", false, "I was responsible for the on-call rota."},
      {"Leading a team of five", true, "I'm leading a team of five."},
      {"Senior backend engineer with 8 years in payments.", true, "I'm a senior backend engineer with 8 years in payments."},
      {"Comfortable owning a metric end to end.", true, "I'm comfortable owning a metric end to end."},
      {"At Globex I reduced cloud costs by 35%.", false, "At Globex I reduced cloud costs by 35%."},
      {"She led the payments team in Rotterdam.", false, "I led the payments team in Rotterdam."},
      {"AWS migration of the billing stack", false, "I worked on AWS migration of the billing stack."},
  };
  for (const auto &k : cases) EXPECT_EQ(first_person(k.line, k.current), k.spoken) << k.line;
}

namespace {
// The job description asks for streaming with Kafka and Spark, which matches exactly one CV
// bullet. It also holds salary, relocation and city details that belong to the job and must never
// be given as the candidate's.
AnswerContext job_context() {
  AnswerContext c;
  c.company = "Nordlicht";
  c.role = "Data Engineer";
  c.cv_text =
      "Ana Silva\nData Engineer\nLisbon, Portugal \xC2\xB7 ana@example.org \xC2\xB7 +351 912 345 678\n\n"
      "SUMMARY\nData engineer with 5 years of experience in payments.\n"
      "EXPERIENCE\nData Engineer, Feedzai, Lisbon (2020 \xE2\x80\x93 present)\n"
      "- Built streaming jobs in Spark that score 5,000 payments a second.\n"
      "- Moved nightly batch loads to Airflow, cutting failed runs by 80%.\n"
      "- Organised the team's knowledge-sharing sessions.\n"
      "SKILLS\nPython, Spark, Airflow, SQL, Kafka, dbt\n"
      "LANGUAGES\nPortuguese (native), English (C1, fluent)\n";
  c.job_description =
      "You will build streaming pipelines with Kafka and Spark for our energy trading desk. "
      "We offer a salary of 80,000 EUR and relocation support to Oslo.";
  return c;
}
}  // namespace

TEST(BuiltinAnswer, TheJobDescriptionChoosesButIsNeverSpoken) {
  auto c = job_context();
  for (const char *q : {"Why do you want to join Nordlicht?", "Tell me about yourself.", "What are your strengths?",
                        "Have you built streaming pipelines?"}) {
    // Four unrelated questions must all bring up the Spark streaming bullet, chosen because the
    // job description shares its words. No phrase from the job description, no contact detail and
    // no skills line may be spoken, and the answer must stay on a single line.
    std::string a = builtin_answer(q, c);
    // The JD's favourite (streaming in Spark) is the CV fact that comes up; its own words never do.
    EXPECT_NE(a.find("5,000 payments a second"), std::string::npos) << q << "\n" << a;
    for (const char *jd : {"energy trading desk", "80,000", "relocation support", "Oslo"})
      EXPECT_EQ(a.find(jd), std::string::npos) << q << "\n" << a;
    for (const char *contact : {"ana@example.org", "912 345", "Python, Spark, Airflow"})
      EXPECT_EQ(a.find(contact), std::string::npos) << q << "\n" << a;
    EXPECT_EQ(a.find('\n'), std::string::npos) << a;
  }
}

// Languages and location are read from their CV sections. Salary, notice period and education are
// absent from this CV, so each gets a sentence that defers the topic rather than borrowing the
// job's 80,000.
TEST(BuiltinAnswer, PersonalTopicsComeFromTheirSectionsOrAnHonestAnswer) {
  auto c = job_context();
  struct Case {
    const char *question, *expected;
  } cases[] = {
      {"Which languages do you speak?", "I speak Portuguese as my native language and English fluently at C1 level."},
      {"Where are you based?", "I'm based in Lisbon, Portugal."},
      {"What are your salary expectations?", "I'd like to discuss that"},
      {"What is your notice period?", "I'd like to discuss that"},
      {"Where did you study?", "I'd like to discuss that"},
  };
  for (const auto &k : cases) {
    std::string a = builtin_answer(k.question, c);
    EXPECT_NE(a.find(k.expected), std::string::npos) << k.question << "\n" << a;
    EXPECT_EQ(a.find("80,000"), std::string::npos) << "the JD's salary is not the candidate's: " << a;
  }
  // Once EDUCATION and notice lines are appended, the same two questions get exact sentences built
  // from them, with "2016 - 2018" read out as "from 2016 to 2018".
  c.cv_text += "EDUCATION\nMSc Computer Science, University of Porto, 2016 - 2018\nNotice period: two months\n";
  EXPECT_EQ(builtin_answer("What is your notice period?", c), "My notice period is two months.");
  EXPECT_EQ(builtin_answer("Where did you study?", c),
            "I have an MSc in Computer Science from University of Porto, from 2016 to 2018.");
}

TEST(BuiltinAnswer, CodingModeGivesApproachComplexityAndCode) {
  AnswerContext c;
  // Coding mode changes only answers to coding questions.
  c.mode = "coding";
  struct Case {
    const char *question, *approach, *code;
  } cases[] = {
      {"check whether a string of brackets is balanced", "stack", "def is_valid"},
      {"find the length of the longest substring without repeating characters", "sliding window", "def longest_unique"},
      {"merge all overlapping intervals", "sort, then sweep", "def merge"},
      {"return the kth largest element in an array in Java", "heap", "heapq"},
  };
  // Each answer must name its approach after "Approach: ", give a "Complexity: O(" line, open a
  // python fenced block holding the named function, and end on the closing fence.
  for (const auto &k : cases) {
    std::string a = builtin_answer(k.question, c);
    EXPECT_NE(a.find(std::string("Approach: ") + k.approach), std::string::npos) << a;
    EXPECT_NE(a.find("Complexity: O("), std::string::npos) << a;
    EXPECT_NE(a.find("```python\n"), std::string::npos) << a;
    EXPECT_NE(a.find(k.code), std::string::npos) << a;
    EXPECT_TRUE(a.ends_with("```")) << a;
  }
  // The Java question still gets Python code, but its text must mention Java.
  EXPECT_NE(builtin_answer("return the kth largest element in an array in Java", c).find("Java"), std::string::npos);
  // Not a coding question: a spoken answer even in coding mode.
  EXPECT_EQ(builtin_answer("Why do you want to join us?", c).find("```"), std::string::npos);
  // The same coding question outside coding mode gets no code block.
  AnswerContext plain;
  // Without mode set to coding, the same interval question gets a spoken answer with no fence.
  EXPECT_EQ(builtin_answer("merge all overlapping intervals", plain).find("```"), std::string::npos);
}

TEST(BuiltinSummary, AskedAnsweredAndWhatToWorkOn) {
  auto c = sample_context();
  SessionRow s;
  s.title = "Acme SRE";
  s.company = "Acme";
  s.role = "Site Reliability Engineer";
  // Two interviewer questions are recorded, only one of which has an answer.
  std::vector<TranscriptRow> lines = {
      {"1", "s", "interviewer", "How did you reduce cloud costs?", true, 1},
      {"2", "s", "user", "I rightsized the databases.", false, 2},
      {"3", "s", "interviewer", "Have you used Erlang?", true, 3},
  };
  // The answer row's third field, "1", is the first transcript line's id. That leaves only the
  // Erlang question unanswered, and only it should appear under "Prepare an answer for".
  std::vector<AnswerRow> answers = {{"a1", "s", "1", "How did you reduce cloud costs?", "At Globex I cut costs.", "builtin", 4}};
  std::string sum = builtin_summary(s, lines, answers, c);
  // The three headings must all be present and appear in this order.
  auto asked = sum.find("What was asked"), answered = sum.find("What was answered"), next = sum.find("What to work on next");
  ASSERT_NE(asked, std::string::npos);
  ASSERT_NE(answered, std::string::npos);
  ASSERT_NE(next, std::string::npos);
  EXPECT_LT(asked, answered);
  EXPECT_LT(answered, next);
  EXPECT_NE(sum.find("At Globex I cut costs."), std::string::npos) << sum;
  // This search starts at the "What to work on next" heading, so the match must lie in that
  // section.
  EXPECT_NE(sum.find("Prepare an answer for: Have you used Erlang?", next), std::string::npos) << sum;
  EXPECT_EQ(sum.find("Prepare an answer for: How did you reduce"), std::string::npos) << sum;
  // One answer reads in the singular; more in the plural.
  EXPECT_NE(sum.find("- 1 answer to a question.\n"), std::string::npos) << sum;
  // A second answer row, tied to line "3", must switch the count line to its plural wording.
  answers.push_back({"a2", "s", "3", "Have you used Erlang?", "Not yet, but I learn fast.", "builtin", 5});
  EXPECT_NE(builtin_summary(s, lines, answers, c).find("- 2 answers to questions.\n"), std::string::npos);

  // With no transcript and no answers, the summary still has text saying nothing was recorded.
  std::string empty = builtin_summary(s, {}, {}, c);
  EXPECT_NE(empty.find("No questions were recorded"), std::string::npos);
}

TEST(TextExtraction, KindsAreToldByTheirBytes) {
  // The file's kind is told from its bytes, not its name: a Word document named .txt is read as
  // Word, and a PDF named .docx is read as a PDF.
  auto docx = extract_text(tvtest::make_docx("First paragraph", "Second"), "whatever.txt");
  ASSERT_TRUE(std::holds_alternative<std::string>(docx));
  EXPECT_EQ(std::get<std::string>(docx), "First paragraph\nSecond\tend");

  auto pdf = extract_text(tvtest::make_pdf("Hello from a PDF"), "x.docx");
  ASSERT_TRUE(std::holds_alternative<std::string>(pdf));
  EXPECT_NE(std::get<std::string>(pdf).find("Hello from a PDF"), std::string::npos);

  // Plain text loses its leading byte-order mark, has CRLF turned into LF, has a run of blank
  // lines collapsed to one and has trailing spaces dropped.
  auto text = extract_text("\xEF\xBB\xBFLine one\r\n\r\n\r\n\r\nLine two  \n", "a.md");
  EXPECT_EQ(std::get<std::string>(text), "Line one\n\nLine two");

  auto latin1 = extract_text("caf\xE9 au lait", "a.txt");  // not UTF-8 and not a known kind
  ASSERT_TRUE(std::holds_alternative<ExtractFailure>(latin1));
  EXPECT_EQ(std::get<ExtractFailure>(latin1).status, 415);
  // A PNG named .pdf is refused as an unsupported kind (415). A file whose bytes open like a PDF
  // but cannot be read is refused as damaged (400).
  EXPECT_EQ(std::get<ExtractFailure>(extract_text(tvtest::make_png(), "a.pdf")).status, 415);
  EXPECT_EQ(std::get<ExtractFailure>(extract_text("%PDF-1.4 garbage", "a.pdf")).status, 400);
}

namespace {
// Wraps the inner XML in depth nested paragraph elements inside a minimal Word body, so the
// nesting depth is the only thing that varies.
std::string nested_docx(int depth, const std::string &inner) {
  std::string xml =
      "<?xml version=\"1.0\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
      "<w:body>";
  for (int i = 0; i < depth; ++i) xml += "<w:p>";
  xml += inner;
  for (int i = 0; i < depth; ++i) xml += "</w:p>";
  return tvtest::make_docx_from_xml(xml + "</w:body></w:document>");
}
}  // namespace

// A hostile document nested 100,000 deep once overflowed the stack of the thread that read it.
TEST(TextExtraction, DeepNestingIsRefusedAndOrdinaryNestingRead) {
  // Both depths must get the same 400 and the same sentence for the user, so the depth bound sits
  // below 20,000.
  for (int depth : {20'000, 100'000}) {
    auto deep = extract_text(nested_docx(depth, "<w:r><w:t>x</w:t></w:r>"), "cv.docx");
    ASSERT_TRUE(std::holds_alternative<ExtractFailure>(deep)) << depth;
    EXPECT_EQ(std::get<ExtractFailure>(deep).status, 400);
    EXPECT_EQ(std::get<ExtractFailure>(deep).detail, "This Word document is nested too deeply to read.");
  }
  // Tables inside tables, a few levels deep, with text at the bottom and after each level.
  std::string cells = "<w:r><w:t>inner</w:t></w:r>";
  // Each pass wraps the previous cells as the first cell of a new one-row table, with a second
  // cell holding "c" plus the pass number. After 12 passes "inner" is the innermost text, "c0"
  // sits beside it, and "c11" is in the outermost table. Twelve levels must stay within the depth
  // bound.
  for (int i = 0; i < 12; ++i) cells = "<w:tbl><w:tr><w:tc>" + cells + "</w:tc><w:tc><w:r><w:t>c" + std::to_string(i) +
                                       "</w:t></w:r></w:tc></w:tr></w:tbl>";
  auto tables = extract_text(nested_docx(1, cells), "cv.docx");
  ASSERT_TRUE(std::holds_alternative<std::string>(tables));
  const auto &text = std::get<std::string>(tables);
  // Cells of one row are expected to be joined by a tab, which gives "inner\tc0" at the very
  // start.
  EXPECT_TRUE(text.starts_with("inner\tc0")) << text;
  EXPECT_NE(text.find("c11"), std::string::npos) << text;
}

TEST(LoginThrottle, FreeFailuresThenDoublingWaitsUpToACapAndForgetting) {
  tv::LoginThrottle t;
  // Times are plain milliseconds given by the caller, so the test moves the clock by passing
  // larger values.
  const std::int64_t t0 = 1'000'000;
  // Failures are counted per account and per address. Four failures for one pair give no wait yet.
  for (int i = 0; i < 4; ++i) t.record_failure("a@x", "1.2.3.4", t0);
  EXPECT_EQ(t.wait_ms("a@x", "1.2.3.4", t0), 0);  // four mistakes: no wait yet
  t.record_failure("a@x", "1.2.3.4", t0);
  // The fifth failure brings a 30,000 ms wait counted from that failure: 29,000 ms later 1,000
  // remain, and at 30,000 none remain.
  EXPECT_EQ(t.wait_ms("a@x", "1.2.3.4", t0), 30'000);
  EXPECT_EQ(t.wait_ms("a@x", "1.2.3.4", t0 + 29'000), 1'000);
  EXPECT_EQ(t.wait_ms("a@x", "1.2.3.4", t0 + 30'000), 0);
  EXPECT_EQ(t.wait_ms("b@x", "1.2.3.4", t0), 0);  // another account from the same address
  t.record_failure("a@x", "1.2.3.4", t0 + 30'000);
  // A sixth failure doubles the wait to 60,000 ms.
  EXPECT_EQ(t.wait_ms("a@x", "1.2.3.4", t0 + 30'000), 60'000);
  // Ten failures from a second address push the account's wait up to its cap of 5 × 60,000 =
  // 300,000 ms. The cap holds for any address, including a third one that never failed.
  for (int i = 0; i < 10; ++i) t.record_failure("a@x", "5.6.7.8", t0 + 40'000);
  EXPECT_EQ(t.wait_ms("a@x", "9.9.9.9", t0 + 40'000), 5 * 60'000);  // capped for the account
  EXPECT_EQ(t.wait_ms("a@x", "9.9.9.9", t0 + 40'000 + 60 * 60'000), 0);  // forgotten after an hour
  t.record_success("a@x");
  // A success clears the account's wait: it is 0 at +41,000, even though the capped wait would
  // still be running.
  EXPECT_EQ(t.wait_ms("a@x", "1.2.3.4", t0 + 41'000), 0);
  // Many accounts from one address: the address waits, for every account.
  tv::LoginThrottle u;
  // Twenty accounts fail once each from one address, so that address has 20 failures. A new
  // account from it waits 30,000 ms, while the same account from another address does not wait.
  for (int i = 0; i < 20; ++i) u.record_failure("user" + std::to_string(i) + "@x", "6.6.6.6", t0);
  EXPECT_EQ(u.wait_ms("new@x", "6.6.6.6", t0), 30'000);
  EXPECT_EQ(u.wait_ms("new@x", "7.7.7.7", t0), 0);
}

TEST(RequestGate, ScanTellsWhenARequestIsCompleteAndWhatItAsks) {
  struct Case {
    std::string received;
    bool headers, complete, chunked, bad_length, expect;
    // ranges is the count of byte ranges in a Range header. "0-1, 5-6,9-" gives 3, with spaces
    // after commas optional and an open-ended range included.
    std::size_t length, ranges;
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: x\r\n", false, false, false, false, false, 0, 0},
      {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", true, true, false, false, false, 0, 0},
      {"GET / HTTP/1.1\nHost: x\n\n", true, true, false, false, false, 0, 0},
      {"POST / HTTP/1.1\r\ncontent-LENGTH:  5\r\n\r\nhel", true, false, false, false, false, 5, 0},
      {"POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", true, true, false, false, false, 5, 0},
      {"POST / HTTP/1.1\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n", true, false, false, false, true, 5, 0},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", true, false, true, false, false, 0, 0},
      {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", true, false, false, true, false, 0, 0},
      {"POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 1\r\n\r\nx", true, false, false, true, false, 1, 0},
      {"GET / HTTP/1.1\r\nRange: bytes=0-1, 5-6,9-\r\n\r\n", true, true, false, false, false, 0, 3},
  };
  // The cases show the rules. Headers end at a blank line, with CRLF or bare LF. The
  // Content-Length name matches in any case and with extra spaces. A negative or repeated length
  // is bad. A chunked body or an unanswered Expect is never complete from the headers alone.
  for (const auto &k : cases) {
    auto scan = tv::scan_request(k.received);
    EXPECT_EQ(scan.headers_complete, k.headers) << k.received;
    // complete takes the received size, so a body counts only once Content-Length bytes follow the
    // headers: "hel" is 3 of the 5 bytes.
    EXPECT_EQ(scan.complete(k.received.size()), k.complete) << k.received;
    EXPECT_EQ(scan.chunked, k.chunked) << k.received;
    EXPECT_EQ(scan.bad_length, k.bad_length) << k.received;
    EXPECT_EQ(scan.expect_continue, k.expect) << k.received;
    EXPECT_EQ(scan.content_length, k.length) << k.received;
    EXPECT_EQ(scan.ranges, k.ranges) << k.received;
  }
}

TEST(RequestGate, LongLinesAndEncodedTokensAreSeenInTheRawHeaders) {
  const std::string line(9000, 'a');
  // A header line is measured both when it is finished and while it is still arriving, so a slow
  // endless line can be seen before its CRLF.
  EXPECT_GE(tv::scan_request("GET / HTTP/1.1\r\nX: " + line + "\r\n\r\n").longest_line, 9000u);
  EXPECT_GE(tv::scan_request("GET / HTTP/1.1\r\nX: " + line).longest_line, 9000u);  // still arriving
  // Bytes after the blank line are body and do not count as a long line.
  EXPECT_LT(tv::scan_request("GET / HTTP/1.1\r\nHost: x\r\n\r\n" + line).longest_line, 100u);  // body
  // A percent-escape in the Authorization value is flagged. Letters, digits, "-" and "_" are not.
  EXPECT_TRUE(tv::scan_request("GET / HTTP/1.1\r\nAuthorization: Bearer abc%00x\r\n\r\n").encoded_authorization);
  EXPECT_FALSE(tv::scan_request("GET / HTTP/1.1\r\nAuthorization: Bearer abc-_9\r\n\r\n").encoded_authorization);
}

TEST(RequestOrigin, OnlyThisServicesNamesAndItsClientsPages) {
  tv::RequestOriginPolicy policy;
  // client_origins lists the pages allowed to call the service, across app, name and loopback
  // forms.
  policy.client_origins = {"torvel://localhost", "http://localhost:8710", "http://127.0.0.1:8710"};
  struct HostCase {
    std::string host;
    bool allowed;
  } hosts[] = {
      {"", true},  {"localhost:8710", true}, {"LOCALHOST", true}, {"127.0.0.1:8710", true}, {"127.1.2.3", true},
      {"[::1]:8710", true}, {"localhost.:8710", true}, {"app.localhost", true},
      {"evil.example", false}, {"127.0.0.1.evil.example", false}, {"127.0.0.1:8710@evil", false},
      {"1270.0.0.1", false}, {"[::1]x", false}, {"x", false},
  };
  // A missing Host, any case of localhost, a trailing dot, subdomains of localhost, any 127.x
  // address and bracketed ::1 are allowed. Userinfo with "@", a longer first octet, extra text
  // after the bracket and unrelated names are not.
  for (const auto &h : hosts) EXPECT_EQ(policy.host_allowed(h.host), h.allowed) << h.host;
  tv::RequestOriginPolicy named = policy;
  named.extra_host_names = {"torvel.example.com"};
  // Added host names match in any case and with a port.
  EXPECT_TRUE(named.host_allowed("Torvel.Example.com:443"));
  EXPECT_FALSE(named.host_allowed("other.example.com"));

  struct OriginCase {
    std::string origin, host;
    bool allowed;
  } origins[] = {
      {"", "evil.example", true},  // no Origin: not a page's request (the Host check still applies)
      {"torvel://localhost", "127.0.0.1:8710", true},
      {"http://localhost:8710", "localhost:8710", true},
      {"http://127.0.0.1:9999", "127.0.0.1:9999", true},  // the service's own page, as addressed
      {"http://localhost:8710", "127.0.0.1:9999", true},
      {"https://evil.example", "127.0.0.1:8710", false},
      {"null", "127.0.0.1:8710", false},
      {"http://evil.example:8710", "evil.example:8710", false},  // its own name, but not one served
      {"http://127.0.0.1:9999", "127.0.0.1:8710", false},
  };
  // A missing Origin is allowed. A listed client origin is allowed whatever port the Host has. An
  // origin equal to the request's own allowed host is allowed. "null", unlisted origins and a
  // same-host origin whose host is not served are refused.
  for (const auto &o : origins) EXPECT_EQ(policy.origin_allowed(o.origin, o.host), o.allowed) << o.origin << " @ " << o.host;
  // The media type matches in any case, and parameters after ";" are ignored, but a longer type
  // that only starts with "application/json" does not match.
  EXPECT_TRUE(tv::is_json_content_type("application/json; charset=utf-8"));
  EXPECT_TRUE(tv::is_json_content_type("Application/JSON"));
  EXPECT_FALSE(tv::is_json_content_type("text/plain"));
  EXPECT_FALSE(tv::is_json_content_type("application/jsonp"));
}

TEST(RequestGate, DeadlinesForIdleHeadersAndBodies) {
  tv::GateLimits limits;
  tv::RequestScan none;
  // With only the first time given, the deadline is idle_ms after it. When the second time is
  // nonzero, header_ms is counted from that time instead.
  EXPECT_EQ(tv::gate_deadline(limits, none, 1000, 0, 0), 1000 + limits.idle_ms);
  EXPECT_EQ(tv::gate_deadline(limits, none, 1000, 3000, 0), 3000 + limits.header_ms);
  auto body = tv::scan_request("POST / HTTP/1.1\r\nContent-Length: 163840\r\n\r\n");
  // 160 KiB at the slowest accepted rate (16 KiB/s) is 10 s, after the grace.
  EXPECT_EQ(tv::gate_deadline(limits, body, 1000, 3000, 4000), 4000 + limits.body_grace_ms + 10'000);
}

// A stand-in for an OpenAI-compatible endpoint, recording what it was sent.
class FakeChat {
 public:
  explicit FakeChat(int status) {
    // The handler records the Authorization header and body of each request and answers with the
    // fixed status given to the constructor, even when that status is an error.
    server_.Post("/v1/chat/completions", [this, status](const httplib::Request &req, httplib::Response &res) {
      last_auth = req.get_header_value("Authorization");
      // Parsing with exceptions off leaves a discarded value on bad JSON instead of throwing on
      // the server's thread.
      last_body = json::parse(req.body, nullptr, false);
      ++calls;
      res.status = status;
      // The reply text is padded with spaces, so the test can check that callers trim it.
      res.set_content(json{{"choices", {{{"message", {{"role", "assistant"}, {"content", "  From the model.  "}}}}}}}.dump(),
                      "application/json");
    });
    // Binding to any free loopback port lets tests run side by side without clashing.
    port = server_.bind_to_any_port("127.0.0.1");
    // listen runs on its own thread, and the loop waits until it is running so the first request
    // cannot arrive too early.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~FakeChat() {
    // stop must come before join, because listen does not return until the server stops and join
    // would otherwise block forever.
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/v1"; }

  int port = 0;
  // Atomic because it is incremented on the server's thread and read on the test's thread.
  std::atomic<int> calls{0};
  std::string last_auth;
  json last_body;

 private:
  httplib::Server server_;
  std::thread thread_;
};

TEST(ChatEndpoint, AnswersComeFromTheEndpointWithTheSameInputs) {
  FakeChat fake(200);
  AnswerWriter writer({fake.url(), "test-model", "sk-secret-key", 10});
  auto c = sample_context();
  auto a = writer.answer("How did you reduce cloud costs?", c);
  // The endpoint's padded reply comes back trimmed and is marked as coming from the endpoint.
  EXPECT_EQ(a.text, "From the model.");
  EXPECT_EQ(a.source, "endpoint");
  EXPECT_EQ(fake.last_auth, "Bearer sk-secret-key");
  EXPECT_EQ(fake.last_body["model"], "test-model");
  // messages[1] must carry the question together with the CV, the document, the job description
  // and the company, so the endpoint gets the same material the built-in engine uses.
  std::string user = fake.last_body["messages"][1]["content"];
  for (const char *part : {"How did you reduce cloud costs?", "Kubernetes", "rightsizing databases", "Terraform", "Acme"})
    EXPECT_NE(user.find(part), std::string::npos) << part;
}

TEST(ChatEndpoint, FailureFallsBackToTheBuiltInEngine) {
  FakeChat broken(500);
  AnswerWriter writer({broken.url(), "test-model", "sk-secret-key", 10});
  auto c = sample_context();
  auto a = writer.answer("How did you reduce cloud costs?", c);
  EXPECT_EQ(a.source, "builtin");
  EXPECT_NE(a.text.find("35%"), std::string::npos);
  // The 500 reply is tried exactly once before the built-in engine answers from the document.
  EXPECT_EQ(broken.calls, 1);

  // A free port with nothing listening makes the connection fail, and that failure also falls
  // back.
  AnswerWriter unreachable({"http://127.0.0.1:" + std::to_string(tvtest::free_port()), "m", "", 2});
  EXPECT_EQ(unreachable.answer("How did you reduce cloud costs?", c).source, "builtin");
}

// The session's one answer once it is no longer being written.
json finished_answer(httplib::Client &c, const std::string &session, const std::string &token) {
  json answer;
  // Polls up to 100 times, 100 ms apart, for about 10 s. It stops once the first answer's state is
  // no longer "writing" and returns the last answer seen, which may still be writing or null.
  for (int i = 0; i < 100; ++i) {
    auto detail = tvtest::get(c, "/api/v1/torvel/console/sessions/" + session, token).body;
    if (!detail["answers"].empty()) answer = detail["answers"][0];
    if (answer.is_object() && answer["state"] != "writing") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return answer;
}

TEST(ChatEndpoint, TheServiceUsesItAndLogsFailuresWithoutTheKey) {
  using namespace tvtest;
  FakeChat fake(200);
  {
    // The environment points the service at the local server. Each block's braces end its service
    // process before the next one starts.
    ServiceProcess service({.env = {{"TORVEL_CHAT_URL", fake.url()}, {"TORVEL_CHAT_MODEL", "m1"},
                                    {"TORVEL_CHAT_KEY", "sk-very-secret"}}});
    service.add_user("kim@example.com", "password-kim");
    auto c = service.client();
    auto t = sign_in(c, "kim@example.com", "password-kim").first;
    auto s = post(c, "/api/v1/torvel/console/sessions", {{"title", "t"}}, t);
    std::string id = s.body["session"]["id"];
    auto r = post(c, "/api/v1/torvel/console/sessions/" + id + "/transcript",
                  {{"speaker", "interviewer"}, {"text", "What is your biggest strength?"}, {"answer", "auto"}}, t);
    // An "auto" answer is returned at once in the writing state and finished in the background, so
    // the test must poll for it.
    EXPECT_EQ(r.body["answer"]["state"], "writing");
    auto answer = finished_answer(c, id, t);
    EXPECT_EQ(answer["answer"], "From the model.");
    EXPECT_EQ(answer["state"], "done");
    auto closed = post(c, "/api/v1/torvel/console/sessions/" + id + "/close", json::object(), t);
    // Closing the session writes its summary through the same endpoint.
    EXPECT_EQ(closed.body["session"]["summary"], "From the model.");
    EXPECT_EQ(service.log().find("sk-very-secret"), std::string::npos);
  }
  {
    // Here the chat URL points at a free port with nothing listening, so every call to the
    // endpoint fails.
    ServiceProcess service({.env = {{"TORVEL_CHAT_URL", "http://127.0.0.1:" + std::to_string(free_port()) + "/v1"},
                                    {"TORVEL_CHAT_MODEL", "m1"}, {"TORVEL_CHAT_KEY", "sk-very-secret"}}});
    service.add_user("kim@example.com", "password-kim");
    auto c = service.client();
    auto t = sign_in(c, "kim@example.com", "password-kim").first;
    auto s = post(c, "/api/v1/torvel/console/sessions", {{"title", "t"}}, t);
    std::string id = s.body["session"]["id"];
    auto r = post(c, "/api/v1/torvel/console/sessions/" + id + "/transcript",
                  {{"speaker", "interviewer"}, {"text", "What is your biggest strength?"}, {"answer", "auto"}}, t);
    ASSERT_TRUE(r.body["answer"].is_object()) << r.raw;
    // The transcript post must still succeed without an error, since the failure only shows in the
    // finished answer.
    EXPECT_FALSE(r.body.contains("error"));
    auto answer = finished_answer(c, id, t);
    EXPECT_NE(answer["answer"], "From the model.");
    EXPECT_EQ(answer["state"], "done");
    // The answer's notice must say it came from the built-in engine, and the log must record the
    // failure without the key.
    EXPECT_NE(answer["notice"].get<std::string>().find("built-in engine"), std::string::npos) << answer;
    std::string log = service.log();
    EXPECT_NE(log.find("answer endpoint failed"), std::string::npos) << log;
    EXPECT_EQ(log.find("sk-very-secret"), std::string::npos) << log;
  }
}

// The endpoint's event stream read as it arrives, cut at every byte: the words come out the same.
TEST(ChatStreamReader, ReadsTheWordsOfAnEventStreamCutAnywhere) {
  struct Case {
    const char *name;
    std::string stream;
    std::string words;
    bool done;
    bool failed;
  } cases[] = {
      {"plain", "data: {\"choices\":[{\"delta\":{\"content\":\"Hello\"}}]}\n\ndata: {\"choices\":[{\"delta\":{\"content\":\" there\"}}]}\n\ndata: [DONE]\n\n",
       "Hello there", true, false},
      {"CRLF, comments, role chunk, other fields",
       ": ping\r\nevent: message\r\nid: 7\r\ndata: {\"choices\":[{\"delta\":{\"role\":\"assistant\"}}]}\r\n\r\ndata:{\"choices\":[{\"delta\":{\"content\":\"Hi\"}}]}\r\n\r\ndata: [DONE]\r\n\r\n",
       "Hi", true, false},
      {"finish reason without [DONE]",
       "data: {\"choices\":[{\"delta\":{\"content\":\"Yes\"},\"finish_reason\":null}]}\n\ndata: {\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}]}\n\n",
       "Yes", true, false},
      {"unicode split across reads", "data: {\"choices\":[{\"delta\":{\"content\":\"caf\u00e9 \u2014 ok\"}}]}\n\n",
       "caf\u00e9 \u2014 ok", false, false},
      {"broken off", "data: {\"choices\":[{\"delta\":{\"content\":\"Half\"}}]}\n\ndata: {\"choi", "Half", false, false},
      {"error event", "data: {\"choices\":[{\"delta\":{\"content\":\"A\"}}]}\n\ndata: {\"error\":{\"message\":\"overloaded\"}}\n\n",
       "A", false, true},
      {"not JSON", "data: <html>\n\n", "", false, true},
  };
  for (const auto &k : cases) {
    // Each stream is fed in pieces of 1, 3 and 1000 bytes. One-byte pieces split CRLF pairs, JSON
    // objects and multi-byte characters.
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{1000}}) {
      SCOPED_TRACE(std::string(k.name) + ", pieces of " + std::to_string(piece));
      tv::ChatStreamReader reader;
      std::string words;
      // substr clamps at the end of the string, so the last piece may be shorter than the others.
      for (std::size_t at = 0; at < k.stream.size(); at += piece)
        words += reader.feed(std::string_view(k.stream).substr(at, piece));
      EXPECT_EQ(words, k.words);
      EXPECT_EQ(reader.done(), k.done);
      // Completion comes from "[DONE]" or a finish_reason. An error event or a non-JSON data line
      // sets a failure, while words read before it are kept.
      EXPECT_EQ(!reader.failure().empty(), k.failed) << reader.failure();
    }
  }
  // A line that never ends is refused rather than held without bound.
  tv::ChatStreamReader endless;
  // A 1 MiB data line with no newline must set a failure on its own.
  std::string megabyte(1 << 20, 'x');
  endless.feed("data: ");
  endless.feed(megabyte);
  EXPECT_FALSE(endless.failure().empty());
}

TEST(ContentDirectories, InstalledProgramsUseTheirPrefixAndBuiltOnesTheBuildsCopies) {
  // The process id keeps this test's directory apart from other runs.
  auto root = std::filesystem::temp_directory_path() / ("torvel-content-" + std::to_string(getpid()));
  std::filesystem::create_directories(root / "usr/share/torvel-service/web");
  std::filesystem::create_directories(root / "build/service");
  const std::filesystem::path built = "/src/build/web-dist";
  // A binary in a bin directory whose share directory holds the named folder uses that folder.
  EXPECT_EQ(default_content_dir(root / "usr/bin/torvel-service", "web", built), root / "usr/share/torvel-service/web");
  // Installed without its guide, or run from the build tree: the build's copies.
  EXPECT_EQ(default_content_dir(root / "usr/bin/torvel-service", "guide", built), built);
  EXPECT_EQ(default_content_dir(root / "build/service/torvel-service", "web", built), built);
  // A binary outside an installed layout, or an empty path, gets the build's copy.
  EXPECT_EQ(default_content_dir("", "web", built), built);
  // Removes the whole temporary tree this test created.
  std::filesystem::remove_all(root);
}

// Question detection and the built-in answers, judged on the team's labelled sets in bench/answers
// (bench/answers/run.sh prints the same figures).
#include <gtest/gtest.h>

#include <cstdio>

#include "answer_engine.h"
#include "answer_sets.h"
#include "heard_question.h"
#include "rejoin_lines.h"
#include "text_util.h"

using namespace tvtest;

TEST(QuestionDetection, LabelledInterviewLines) {
  auto lines = load_question_lines(answer_sets_dir() / "question_lines.tsv");
  ASSERT_GE(lines.size(), 300u);
  auto later = load_question_lines(answer_sets_dir() / "question_lines_heldout.tsv");
  lines.insert(lines.end(), later.begin(), later.end());
  DetectionScore score;
  for (const auto &line : lines) {
    bool said = tv::looks_like_question(line.text);
    if (said && line.question) ++score.true_pos;
    if (said && !line.question) ++score.false_pos;
    if (!said && line.question) ++score.false_neg;
    if (!said && !line.question) ++score.true_neg;
    // Every miss is reported, so a regression names its lines.
    EXPECT_EQ(said, line.question) << "[" << line.group << "] " << line.text;
  }
  EXPECT_GE(score.f1(), 0.95) << "precision " << score.precision() << ", recall " << score.recall();
}

namespace {
struct AnswerScore {
  int fact = 0, topic = 0, spoken = 0, all = 0, total = 0;
};

AnswerScore judge_set(const AnswerSet &set) {
  AnswerScore score;
  for (const auto &q : set.questions) {
    std::string answer = tv::builtin_answer(q.question, set.context);
    auto v = judge_answer(answer, q, set.context);
    score.fact += v.uses_cv_fact;
    score.topic += v.on_topic;
    score.spoken += v.spoken_first_person;
    score.all += v.all();
    ++score.total;
    if (!v.all()) {
      // Misses are listed; the figures below decide.
      std::string faults;
      for (const auto &f : v.faults) faults += "\n  - " + f;
      std::printf("[%s] %s\n  answer: %s%s\n", set.name.c_str(), q.question.c_str(), answer.c_str(), faults.c_str());
    }
  }
  return score;
}
}  // namespace

// Each answer is checked by rule: a CV fact used, on topic, the candidate's own first-person spoken
// words (no job-description sentence, contact data, heading, bullet fragment or skill list).
TEST(BuiltinAnswers, CvGroundedQuestionsByRule) {
  for (const char *name : {"platform-engineer", "product-analyst"}) {
    auto set = load_answer_set(name);
    ASSERT_GE(set.questions.size(), 40u) << name;
    auto score = judge_set(set);
    double n = score.total;
    EXPECT_GE(score.fact / n, 0.9) << name;
    EXPECT_GE(score.topic / n, 0.9) << name;
    EXPECT_GE(score.spoken / n, 0.9) << name;
    EXPECT_GE(score.all / n, 0.9) << name << ": all three properties together";
  }
}

// Live-transcript lines (lower case, no punctuation, fillers, recognition errors): both parts of the
// set together, as a guard; bench/answers/run.sh prints the held-back part's own figure.
TEST(QuestionDetection, LiveTranscriptLines) {
  auto lines = load_question_lines(answer_sets_dir() / "live_lines.tsv");
  auto held = load_question_lines(answer_sets_dir() / "live_lines_heldout.tsv");
  lines.insert(lines.end(), held.begin(), held.end());
  ASSERT_GE(lines.size(), 500u);
  DetectionScore score;
  for (const auto &line : lines) {
    bool said = tv::looks_like_question(line.text);
    score.true_pos += said && line.question;
    score.false_pos += said && !line.question;
    score.false_neg += !said && line.question;
  }
  EXPECT_GE(score.f1(), 0.95) << "precision " << score.precision() << ", recall " << score.recall();
}

TEST(QuestionDetection, KindsOfLiveLines) {
  struct Case {
    const char *line;
    bool question;
  };
  for (const auto &c : std::initializer_list<Case>{
           {"you've used it before right", true},
           {"you were leading that team weren't you", true},
           {"the notice period is a month is that correct", true},
           {"okay so the next one is a bit technical what's the difference between a list and a set", true},
           {"moving on can you walk me through the outage", true},
           {"i'd be interested to know how you plan a sprint", true},
           {"maybe you could describe your last project", true},
           {"how the process works is you meet three people today", false},
           {"what's nice about the team is that nobody works weekends", false},
           {"what happens next is the recruiter calls you", false},
           {"i can't remember who your referee was", false},
           {"which", false},
           {"uh what", false},
           {"was it", false},
           {"why", true},
           {"such as", true},
           {"give me one second i'm just letting my colleague in", false},
           {"yes that's right", false},
           // A statement closed by a check that the candidate agrees; not a statement about what works.
           {"the role is three days a week in the office does that work for you", true},
           {"it includes nights and weekends is that all right for you", true},
           {"the good thing is that you can work from home on fridays", false},
           // Words recognisers drop or run together.
           {"what the difference between a process and a thread", true},
           {"explained the bias variance trade off", true},
           {"what the team does day to day is mostly support", false},
       })
    EXPECT_EQ(tv::looks_like_question(c.line), c.question) << c.line;
}

namespace {
tv::AnswerContext context_with_cv(const std::string &cv) {
  tv::AnswerContext c;
  c.cv_text = cv;
  c.company = "Corbel";
  c.role = "Account Executive";
  return c;
}
}  // namespace

// The one-line CV: the answer is the CV's sentence in the first person, not a stock sentence.
TEST(BuiltinAnswers, OneLineCvGivesItsOwnSentence) {
  auto c = context_with_cv("Led the migration of 40 services to Kubernetes at Acme, cutting costs by 30 percent.");
  std::string a = tv::builtin_answer("Tell me about a time you cut costs on a large migration?", c);
  EXPECT_NE(a.find("I led the migration of 40 services to Kubernetes at Acme"), std::string::npos) << a;
  EXPECT_NE(a.find("30 percent"), std::string::npos) << a;
}

// Facts a CV states outright are answered from what it states, however they are written down.
TEST(BuiltinAnswers, StatedFactsAnswerTheirQuestions) {
  const std::string cv =
      "RACHEL BRENNAN\nAccount Executive\nChicago, IL\n\nEXPERIENCE\nLedgerly Inc., Chicago — Account Executive (2021 – "
      "Present)\n• Ran a monthly customer webinar with about 200 attendees each time.\n\nLANGUAGES\nEnglish (native), "
      "Spanish (professional working proficiency)\n\nADDITIONAL INFORMATION\nUS citizen. Based in Chicago and happy to "
      "travel up to 40% of the time. Two weeks' notice.\nLocation: Chicago; full US driving licence.\n";
  struct Case {
    const char *question, *says, *never;
  };
  for (const auto &q : std::initializer_list<Case>{
           {"Are you authorized to work in the US?", "I'm a US citizen", ""},
           {"How much notice do you need to give?", "two weeks' notice", ""},
           {"This role is about thirty percent travel. Is that okay?", "travel up to 40%", ""},
           {"How would you get here each day?", "driving licence", ""},
           {"Which languages do you speak?", "Spanish", ""},
           {"How comfortable are you with public speaking?", "webinar", "Spanish"},
       }) {
    std::string a = tv::builtin_answer(q.question, context_with_cv(cv));
    EXPECT_NE(tv::to_lower(a).find(tv::to_lower(q.says)), std::string::npos) << q.question << "\n" << a;
    if (*q.never) EXPECT_EQ(a.find(q.never), std::string::npos) << q.question << "\n" << a;
  }
}

// A follow-up goes on from the answer before it and says none of its sentences again; a concept is
// explained, then tied to the CV.
TEST(BuiltinAnswers, FollowUpsAndConceptsAcrossAnInterview) {
  auto iv = load_interview("software");
  tv::AnswerContext c = iv.context;
  std::vector<std::string> said;
  for (const char *q : {"How did you bring the cloud bill down?", "And what was the outcome?",
                        "What would you do differently?"}) {
    std::string a = tv::builtin_answer(q, c);
    for (const auto &sentence : tv::sentences(a))
      if (tv::words(sentence).size() >= 8)
        for (const auto &before : said) EXPECT_EQ(before.find(tv::trim(sentence)), std::string::npos) << q << "\n" << a;
    said.push_back(a);
    c.earlier_answers.push_back({q, a});
  }
  std::string join = tv::builtin_answer("What's the difference between optimistic and pessimistic locking?", iv.context);
  EXPECT_NE(join.find("Pessimistic locking takes the lock"), std::string::npos) << join;
  EXPECT_NE(join.find("advisory locks"), std::string::npos) << join;
}

// A story an earlier answer told is not told word for word again, but what it names stays: the people,
// tools and numbers, and a second clause keeps its "I".
TEST(BuiltinAnswers, AStoryToldBeforeKeepsItsFactsWhenItComesUpAgain) {
  const std::string cv =
      "Dana Whitfield\nData Scientist\n\nEXPERIENCE\nHarbourline Insurance, Dublin - Data Scientist (2020 - present)\n"
      "- Explained model results to the pricing committee and the Central Bank review team, including a fairness "
      "review of the pricing model.\n"
      "- Recognised and escalated data quality issues in the claims feed, and was the owner of the team's data "
      "contracts.\n";
  auto c = context_with_cv(cv);
  struct Case {
    const char *first, *again, *keeps;
  };
  for (const auto &k : std::initializer_list<Case>{
           {"How do you present model results to a committee?",
            "How do you explain a model to people on a committee who aren't technical?", "pricing committee"},
           {"Tell me about a time you escalated data quality issues.", "What data quality issues did you escalate?",
            "claims feed"},
       }) {
    auto context = c;
    std::string before = tv::builtin_answer(k.first, context);
    ASSERT_NE(before.find(k.keeps), std::string::npos) << before;
    context.earlier_answers.push_back({k.first, before});
    std::string a = tv::builtin_answer(k.again, context);
    EXPECT_NE(a.find(k.keeps), std::string::npos) << k.again << "\n" << a;
    for (const auto &sentence : tv::sentences(a))
      if (tv::words(sentence).size() >= 8) EXPECT_EQ(before.find(tv::trim(sentence)), std::string::npos) << a;
    EXPECT_EQ(a.find(", was "), std::string::npos) << "a clause without its subject: " << a;
  }
}

// Text out of a PDF: a sentence the page wrapped is one line again; headings, items that end with a
// date, and bullets stay lines of their own; a hyphen is dropped only inside a real word.
TEST(DocumentText, WrappedLinesAreRejoined) {
  auto known = [](std::string_view w) { return w == "infrastructure" || w == "development"; };
  struct Case {
    const char *extracted, *stored;
  };
  for (const auto &c : std::initializer_list<Case>{
           {"Led the move of the card authorisation service from a single Python monolith to six\nGo services.",
            "Led the move of the card authorisation service from a single Python monolith to six Go services."},
           {"Moved reporting queries from spreadsheets into the warehouse for the analysts of the\nfinance team.",
            "Moved reporting queries from spreadsheets into the warehouse for the analysts of the finance team."},
           {"Cut the cost of the infra-\nstructure by a third and moved the nightly batch to an event-\ndriven pipeline.",
            "Cut the cost of the infrastructure by a third and moved the nightly batch to an event-driven pipeline."},
           {"Severnside NHS Foundation Trust, Bristol - Junior Sister (Band 6), April 2022 - present\nTake charge of "
            "a 32-bed acute medical unit on day and night shifts.",
            "Severnside NHS Foundation Trust, Bristol - Junior Sister (Band 6), April 2022 - present\nTake charge of "
            "a 32-bed acute medical unit on day and night shifts."},
           {"EDUCATION\nBSc Computer Science, University of Leeds, 2013 - 2016",
            "EDUCATION\nBSc Computer Science, University of Leeds, 2013 - 2016"},
           {"Practice assessor for student nurses from the University of the West of England;\nsupported 22 students.",
            "Practice assessor for student nurses from the University of the West of England; supported 22 students."},
           {"Built the team's release process.\n\u2022 Wrote the on-call guide.", "Built the team's release process.\n\u2022 Wrote the on-call guide."},
       })
    EXPECT_EQ(tv::rejoin_wrapped_lines(c.extracted, known), c.stored);
  // Plain text is the user's own: left as it is.
  EXPECT_EQ(tv::stored_document_text("Led the\nmigration.", "Led the\nmigration."), "Led the\nmigration.");
}

// Words that sound alike, by the recogniser's own pronouncing dictionary.
TEST(HearingWhatWasMeant, MisheardWordsArePutRightBySound) {
  const auto &dictionary = tv::hearing::PronouncingDictionary::shared();
  ASSERT_TRUE(dictionary.knows("kafka")) << "the speech model's dictionary is not installed";
  using tv::hearing::sound_similarity;
  EXPECT_GT(sound_similarity(dictionary.phones_of_words({"cough", "car"}), dictionary.phones("Kafka")),
            sound_similarity(dictionary.phones_of_words({"coffee", "shop"}), dictionary.phones("Kafka")));
  EXPECT_FALSE(dictionary.phones("Ledgerly").empty());  // not in the dictionary: pronounced from its parts
  EXPECT_EQ(dictionary.phones("NEWS2"), dictionary.phones_of_words({"news", "two"}));

  auto terms = tv::session_terms({"Led the move to Terraform and Kafka at Fernleaf Payments.", "Senior Backend Engineer"},
                                 dictionary);
  EXPECT_NE(std::find(terms.begin(), terms.end(), "Terraform"), terms.end());
  EXPECT_EQ(std::find(terms.begin(), terms.end(), "move"), terms.end());
  struct Case {
    const char *heard, *meant;  // meant empty: heard right, left as it is
  };
  for (const auto &c : std::initializer_list<Case>{
           {"have you used tara form before", "Terraform"},
           {"tell me about your experience with cough car", "Kafka"},
           {"what's your notice pier it", "notice period"},
           // Words said after the question are kept, and do not hide it.
           {"what's your notice pier it at the moment", "notice period at the moment"},
           {"tell me about your biggest deal", ""},
           {"how do you handle conflict within a team", ""},
           {"so what made you apply for this role", ""},
       }) {
    auto meant = tv::what_was_meant(c.heard, terms, dictionary);
    if (*c.meant) {
      EXPECT_TRUE(meant.changed) << c.heard;
      EXPECT_NE(meant.text.find(c.meant), std::string::npos) << c.heard << " -> " << meant.text;
    } else {
      EXPECT_FALSE(meant.changed) << c.heard << " -> " << meant.text;
      EXPECT_EQ(meant.text, c.heard);
    }
  }
}

// A line heard so badly that its words read as no question still asks when most of it sounds nearly
// like a common interview question; statements, small talk and garble do not.
TEST(HearingWhatWasMeant, ALineThatSoundsLikeAQuestionAsks) {
  const auto &dictionary = tv::hearing::PronouncingDictionary::shared();
  const std::vector<std::string> terms;
  struct Case {
    const char *heard;
    bool asks;
  };
  for (const auto &c : std::initializer_list<Case>{
           {"walk your notice period at the moment", true},
           {"let's k means clustering and i you used", true},
           {"what's nice about the team is how much people help each other", false},
           {"thanks for making the time today", false},
           {"okay great let me just share my screen", false},
           {"and you the a both are", false},
       }) {
    auto meant = tv::what_was_meant(c.heard, terms, dictionary);
    EXPECT_EQ(tv::asks_as_heard(c.heard, meant), c.asks)
        << c.heard << " (sounds " << meant.question_similarity << " like a question over "
        << meant.question_coverage << " of the line)";
  }
}

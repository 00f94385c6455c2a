// CVs, documents and problem reports over HTTP, against a real torvel-service.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "fixtures.h"
#include "service_process.h"

using namespace tvtest;

namespace {
// Base route of the console's documents, used by every document test below.
const std::string D = "/api/v1/torvel/console/documents";

// A form with one "file" part whose type is always generic binary, so the service has to tell the
// kind from the name and the bytes.
httplib::MultipartFormDataItems file_form(const std::string &content, const std::string &filename) {
  return {{"file", content, filename, "application/octet-stream"}};
}
}  // namespace

// Each test starts its own service process with two accounts; token is the first account's access
// token and other the second's, used to show that one account never sees or changes the other's
// items.
class Library : public ::testing::Test {
 protected:
  void SetUp() override {
    service = std::make_unique<ServiceProcess>();
    service->add_user("lin@example.com", "password-lin");
    service->add_user("max@example.com", "password-max");
    auto c = service->client();
    // sign_in returns a pair; its first member is the access token sent as Bearer.
    token = sign_in(c, "lin@example.com", "password-lin").first;
    other = sign_in(c, "max@example.com", "password-max").first;
  }
  std::unique_ptr<ServiceProcess> service;
  std::string token, other;
};

TEST_F(Library, CvListHasItemsWithThePrimaryFirstAndOnlyTheUsersOwn) {
  // Both CVs are added as primary; the later one takes the mark, so the list must show exactly one
  // primary.
  service->add_cv("lin@example.com", "Data engineer with Spark and Airflow experience.", "Old CV", true);
  std::string main_id = service->add_cv("lin@example.com", "Data engineer, now with dbt and Snowflake.", "New CV", true);
  service->add_cv("max@example.com", "Chef with ten years in restaurants.", "Max CV", false);
  auto c = service->client();
  auto r = get(c, "/api/v1/cvs?page=1&page_size=50", token);
  ASSERT_EQ(r.status, 200) << r.raw;
  ASSERT_EQ(r.body["items"].size(), 2u);
  // The primary CV comes first whatever the order of insertion.
  EXPECT_EQ(r.body["items"][0]["id"], main_id);
  EXPECT_EQ(r.body["items"][0]["is_primary"], true);
  EXPECT_EQ(r.body["items"][0]["title"], "New CV");
  EXPECT_EQ(r.body["items"][1]["is_primary"], false);  // --primary moved the mark
  EXPECT_EQ(r.body["total"], 2);
  // With one item a page, page 2 holds the second item, the older non-primary CV.
  EXPECT_EQ(get(c, "/api/v1/cvs?page=2&page_size=1", token).body["items"][0]["title"], "Old CV");
  // A page that is not a number is refused with 400, and with no token the list answers 401.
  EXPECT_EQ(get(c, "/api/v1/cvs?page=x", token).status, 400);
  EXPECT_EQ(get(c, "/api/v1/cvs?page=1&page_size=50").status, 401);
}

TEST_F(Library, CvUploadStoresTheCvAndSaysWhatWasRead) {
  auto c = service->client();
  // The list reply itself says whether uploading is allowed.
  EXPECT_EQ(get(c, "/api/v1/cvs", token).body["can_upload"], true);  // clients find the route here

  // A two-page PDF: its pages and words are reported, and the first CV becomes the main one.
  auto pdf = post_form(c, "/api/v1/cvs",
                       {{"file", make_pdf_pages({"Ana Lima platform engineer", "Education BSc Computer Science"}),
                         "ana-cv.pdf", "application/pdf"}},
                       token);
  ASSERT_EQ(pdf.status, 201) << pdf.raw;
  // The title is the file name without its extension when no title is sent.
  EXPECT_EQ(pdf.body["title"], "ana-cv");
  EXPECT_EQ(pdf.body["pages"], 2);
  // Four words on each of the two pages: 4 + 4 = 8.
  EXPECT_EQ(pdf.body["words"], 8);
  // The account's first CV becomes primary without being asked.
  EXPECT_EQ(pdf.body["is_primary"], true);

  // A second one with its own title stays beside the main one unless asked to replace it.
  auto docx = post_form(c, "/api/v1/cvs",
                        {{"file", make_docx("Kubernetes rollouts at Parcelwise", "Go and Rust"), "cv.docx", ""},
                         {"title", "  Backend CV ", "", ""}},
                        token);
  ASSERT_EQ(docx.status, 201) << docx.raw;
  // The sent title is trimmed of its surrounding spaces.
  EXPECT_EQ(docx.body["title"], "Backend CV");
  // Only PDFs report pages here; a DOCX reports 0.
  EXPECT_EQ(docx.body["pages"], 0);
  EXPECT_EQ(docx.body["is_primary"], false);
  // primary=1 moves the mark to this text CV, which the list then puts first.
  auto txt = post_form(c, "/api/v1/cvs", {{"file", "Product analyst.", "cv.txt", ""}, {"primary", "1", "", ""}}, token);
  ASSERT_EQ(txt.status, 201) << txt.raw;
  auto list = get(c, "/api/v1/cvs", token).body["items"];
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["id"], txt.body["id"]);
  EXPECT_EQ(list[0]["is_primary"], true);
  EXPECT_EQ(get(c, "/api/v1/cvs", other).body["items"].size(), 0u);

  // Each refusal pairs a file with its status: broken structure or an empty file gives 400, text
  // of whitespace only 422, an unknown binary kind 415.
  struct Refusal {
    std::string name, content;
    int status;
  } refusals[] = {
      {"broken.pdf", "%PDF-1.4 this is not a PDF", 400},
      {"cv.docx", "PK\x03\x04 not a zip", 400},
      {"empty.txt", "", 400},
      {"blank.txt", "   \n  ", 422},
      {"cv.bin", std::string("\x00\x01\x02\xff\xfe", 5), 415},
  };
  for (const auto &r : refusals) {
    auto reply = post_form(c, "/api/v1/cvs", {{"file", r.content, r.name, ""}}, token);
    EXPECT_EQ(reply.status, r.status) << r.name << ": " << reply.raw;
    // The error text may come as detail or as message; either one must be present and non-empty.
    EXPECT_FALSE(reply.body.value("detail", reply.body.value("message", "")).empty()) << reply.raw;
  }
  EXPECT_EQ(post_form(c, "/api/v1/cvs", {{"file", "x", "cv.txt", ""}}, "").status, 401);
  // Refused uploads stored nothing: still the three CVs from above.
  EXPECT_EQ(get(c, "/api/v1/cvs", token).body["items"].size(), 3u);
}

TEST_F(Library, ADocumentThatReadsLikeACvCanBecomeOne) {
  auto c = service->client();
  auto cv = post_form(c, D,
                      file_form("Ana Lima\nExperience\nSenior engineer at Parcelwise\nEducation\nBSc Computer Science\n",
                                "ana.txt"),
                      token);
  auto advert = post_form(c, D, file_form("We are hiring a platform engineer in Zurich.", "advert.txt"), token);
  ASSERT_EQ(cv.status, 201);
  // Each uploaded document says whether it reads like a CV.
  EXPECT_EQ(cv.body["looks_like_cv"], true);
  EXPECT_EQ(advert.body["looks_like_cv"], false);

  std::string id = cv.body["id"];
  // Posting to a document's /cv route makes a CV from its text and leaves the document in place.
  auto made = post(c, D + "/" + id + "/cv", json::object(), token);
  ASSERT_EQ(made.status, 201) << made.raw;
  // Title from the file name "ana.txt"; primary because the account had no CV yet.
  EXPECT_EQ(made.body["title"], "ana");
  EXPECT_EQ(made.body["is_primary"], true);
  // The eleven whitespace-separated words of the text's five lines.
  EXPECT_EQ(made.body["words"], 11);
  EXPECT_EQ(get(c, D, token).body["documents"].size(), 2u);  // the document stays
  // Another account's token gets the same 404 as an id that does not exist.
  EXPECT_EQ(post(c, D + "/" + id + "/cv", json::object(), other).status, 404);
  EXPECT_EQ(post(c, D + "/nope/cv", json::object(), token).status, 404);
}

TEST_F(Library, UploadReadsTextFromEachKindAndCountsCharacters) {
  auto c = service->client();
  struct Case {
    std::string name, content, expected;
  } cases[] = {
      {"notes.txt", "Visited the Berlin office.\nMet the platform team.", "Berlin office"},
      {"story.md", "# Stories\n\n- Rescued the **billing** launch", "billing"},
      {"letter.docx", make_docx("Kubernetes rollout story", "Second paragraph"), "Kubernetes rollout story"},
      {"advert.pdf", make_pdf("Platform engineer wanted in Zurich"), "Zurich"},
  };
  for (const auto &k : cases) {
    auto r = post_form(c, D, file_form(k.content, k.name), token);
    ASSERT_EQ(r.status, 201) << k.name << ": " << r.raw;
    EXPECT_EQ(r.body["filename"], k.name);
    // Each kind yields more than five characters of text, which shows its reader actually ran.
    EXPECT_GT(r.body["characters"].get<int>(), 5) << k.name;
    EXPECT_TRUE(r.body["id"].is_string());
    EXPECT_TRUE(r.body["created_at"].is_string());
  }
  auto list = get(c, D, token);
  ASSERT_EQ(list.body["documents"].size(), 4u);
  // The list is newest first, so the last upload leads and the first one is at index 3.
  EXPECT_EQ(list.body["documents"][0]["filename"], "advert.pdf");  // newest first
  // 26 characters in the first sentence, 1 newline, 22 in the second: 49.
  EXPECT_EQ(list.body["documents"][3]["characters"], 49);           // "Visited ... team." exactly
  EXPECT_EQ(get(c, D, other).body["documents"].size(), 0u);

  // The documents feed the answers.
  auto s = post(c, "/api/v1/torvel/console/sessions", {{"title", "t"}}, token);
  std::string id = s.body["session"]["id"];
  // answer "auto" asks the service to answer the interviewer's line from the account's documents.
  auto a = post(c, "/api/v1/torvel/console/sessions/" + id + "/transcript",
                {{"speaker", "interviewer"}, {"text", "Why do you want to work in Zurich?"}, {"answer", "auto"}}, token);
  // Zurich appears only in the PDF, so the answer shows that PDF text was used.
  EXPECT_NE(a.body["answer"]["answer"].get<std::string>().find("Zurich"), std::string::npos) << a.raw;
  auto d = post(c, "/api/v1/torvel/console/sessions/" + id + "/transcript",
                {{"speaker", "interviewer"}, {"text", "Tell me about the Kubernetes rollout"}, {"answer", "auto"}}, token);
  std::string docx_answer = d.body["answer"]["answer"];
  // Likewise the DOCX's first paragraph must reach the answer word for word.
  EXPECT_NE(docx_answer.find("Kubernetes rollout story"), std::string::npos) << docx_answer;
  EXPECT_EQ(docx_answer.find("REMOVED"), std::string::npos);
}

TEST_F(Library, UploadRefusals) {
  auto c = service->client();
  struct Case {
    httplib::MultipartFormDataItems form;
    int status;
  } cases[] = {
      {{{"other", "x", "a.txt", "text/plain"}}, 400},
      {file_form("", "empty.txt"), 400},
      {file_form(make_png(), "photo.png"), 422},  // read by OCR: a blank picture holds no text
      {file_form(std::string("\x00\x01\x02\x03garbage", 11), "blob.bin"), 415},
      {file_form("   \n\n  ", "blank.txt"), 422},
      {file_form("PK\x03\x04not really a zip", "broken.docx"), 400},
  };
  for (const auto &k : cases) {
    auto r = post_form(c, D, k.form, token);
    EXPECT_EQ(r.status, k.status) << r.raw;
    EXPECT_TRUE(r.body["detail"].is_string()) << r.raw;
  }
  // A JSON body instead of a multipart form is refused with 400.
  auto not_multipart = post(c, D, {{"file", "x"}}, token);
  EXPECT_EQ(not_multipart.status, 400);
  // Multipart with a boundary that is never closed must give a JSON 400, not a dropped connection.
  auto malformed = c.Post(D, {{"Authorization", "Bearer " + token}}, "--zz\r\nbroken",
                          "multipart/form-data; boundary=zz");
  ASSERT_TRUE(malformed);
  EXPECT_EQ(malformed->status, 400);
  EXPECT_TRUE(json::parse(malformed->body, nullptr, false)["detail"].is_string()) << malformed->body;
  // None of the refused uploads left a document behind.
  EXPECT_EQ(get(c, D, token).body["documents"].size(), 0u);
}

TEST_F(Library, TenMegabytesPassAndMoreIsTooLarge) {
  auto c = service->client();
  // Exactly 10 MiB, 10,485,760 bytes, which must still be accepted; one byte more must give 413.
  std::string exact(10 * 1024 * 1024, 'a');
  // Every 81st byte becomes a newline, making lines of 80 characters without changing the size.
  for (std::size_t i = 80; i < exact.size(); i += 81) exact[i] = '\n';
  auto ok = post_form(c, D, file_form(exact, "big.txt"), token);
  EXPECT_EQ(ok.status, 201) << ok.raw.substr(0, 200);
  auto over = post_form(c, D, file_form(exact + "a", "bigger.txt"), token);
  EXPECT_EQ(over.status, 413);
  EXPECT_TRUE(over.body["detail"].is_string());
  // Far past the limit the service refuses before reading the body.
  auto huge = c.Post(D, {{"Authorization", "Bearer " + token}}, std::string(12 * 1024 * 1024, 'x'),
                     "multipart/form-data; boundary=zz");
  ASSERT_TRUE(huge);
  EXPECT_EQ(huge->status, 413);
  EXPECT_TRUE(json::parse(huge->body, nullptr, false)["detail"].is_string());
}

TEST_F(Library, AtMostTwentyDocumentsAndDeleteMakesRoom) {
  auto c = service->client();
  std::string first;
  // Fills the cap of twenty documents; the first id is kept to delete later.
  for (int i = 0; i < 20; ++i) {
    auto r = post_form(c, D, file_form("note number " + std::to_string(i), "n" + std::to_string(i) + ".txt"), token);
    ASSERT_EQ(r.status, 201);
    if (i == 0) first = r.body["id"];
  }
  auto full = post_form(c, D, file_form("one too many", "n20.txt"), token);
  // The twenty-first upload is refused with 409.
  EXPECT_EQ(full.status, 409);
  EXPECT_TRUE(full.body["detail"].is_string());
  // Another user's limit is their own, and they cannot delete this user's document.
  EXPECT_EQ(post_form(c, D, file_form("mine", "m.txt"), other).status, 201);
  // Deleting another account's document answers 404, as for an unknown id.
  EXPECT_EQ(del(c, D + "/" + first, other).status, 404);
  EXPECT_EQ(del(c, D + "/does-not-exist", token).status, 404);
  auto gone = del(c, D + "/" + first, token);
  EXPECT_EQ(gone.status, 200);
  // A second delete of the same id finds nothing.
  EXPECT_EQ(del(c, D + "/" + first, token).status, 404);
  EXPECT_EQ(post_form(c, D, file_form("room again", "n21.txt"), token).status, 201);
  // Deleting one made room for one more: twenty again.
  EXPECT_EQ(get(c, D, token).body["documents"].size(), 20u);
}

// CV uploads of one account at the same time (the app beside the website's form) at the cap: one gets
// the last place, the others are told the cap is reached, and the account keeps one main CV.
TEST_F(Library, UploadsRacingForTheLastCvPlaceStoreOne) {
  auto c = service->client();
  // Nineteen CVs leave one place under the cap of twenty that the total below confirms.
  for (int i = 0; i < 19; ++i)
    ASSERT_EQ(post_form(c, "/api/v1/cvs", file_form("CV number " + std::to_string(i), "cv" + std::to_string(i) + ".txt"),
                        token).status,
              201);
  // Counters shared by the threads, hence atomic.
  std::atomic<int> stored{0}, refused{0};
  std::vector<std::thread> racers;
  for (int i = 0; i < 6; ++i)
    racers.emplace_back([&, i] {
      // Each thread uses its own client so the six requests can run at the same time.
      auto own = service->client();
      auto r = post_form(own, "/api/v1/cvs",
                         {{"file", "Late CV " + std::to_string(i), "late.txt", "text/plain"}, {"primary", "1", "", ""}},
                         token);
      if (r.status == 201) ++stored;
      if (r.status == 409) ++refused;
    });
  for (auto &t : racers) t.join();
  // One stored and five refused: the cap held and no request failed in another way.
  EXPECT_EQ(stored, 1);
  EXPECT_EQ(refused, 5);
  auto list = get(c, "/api/v1/cvs?page_size=100", token);
  EXPECT_EQ(list.body["total"], 20);
  int main_cvs = 0;
  // Counts the primary marks over all twenty CVs; exactly one must remain.
  for (const auto &cv : list.body["items"]) main_cvs += cv["is_primary"].get<bool>() ? 1 : 0;
  EXPECT_EQ(main_cvs, 1);
}

TEST_F(Library, ProblemReportsAreStoredWithTheirScreenshot) {
  auto c = service->client();
  auto r = post_form(c, "/api/v1/torvel/bug-report",
                     {{"description", "  The answers window froze.  ", "", ""},
                      {"app_name", "Torvel web", "", ""},
                      {"system", "Web · Linux · 1280×800", "", ""},
                      {"page", "Dashboard · Settings", "", ""},
                      {"extra", "kept out", "", ""},
                      {"screenshot", make_png(), "../../etc/evil.png", "image/png"}},
                     token);
  ASSERT_EQ(r.status, 201) << r.raw;
  std::string id = r.body["id"];
  // The screenshot is stored under the report's id, not under the name the client sent.
  auto shot = service->data_dir() / "reports" / (id + ".png");
  ASSERT_TRUE(std::filesystem::exists(shot));
  // The stored file has the same size as the picture sent.
  EXPECT_EQ(std::filesystem::file_size(shot), make_png().size());
  // The ../../ in the sent file name created no directory inside the data directory.
  EXPECT_FALSE(std::filesystem::exists(service->data_dir() / "etc"));

  // Refusals: a description of one character once trimmed, no description, 5001 characters, a
  // screenshot that is not a picture, and one past the size limit, which gives 413.
  struct Case {
    httplib::MultipartFormDataItems form;
    int status;
  } cases[] = {
      {{{"description", " a ", "", ""}}, 400},
      {{{"app_name", "Torvel web", "", ""}}, 400},
      {{{"description", std::string(5001, 'x'), "", ""}}, 400},
      {{{"description", "Broken", "", ""}, {"screenshot", "not a picture", "screenshot.png", "image/png"}}, 400},
      {{{"description", "Broken", "", ""},
        {"screenshot", "\x89PNG\r\n\x1A\n" + std::string(8 * 1024 * 1024, '\0'), "screenshot.png", "image/png"}},
       413},
  };
  for (const auto &k : cases) {
    auto e = post_form(c, "/api/v1/torvel/bug-report", k.form, token);
    EXPECT_EQ(e.status, k.status) << e.raw;
    EXPECT_TRUE(e.body["detail"].is_string());
  }
  // Without a token reports are refused; with one, the screenshot is optional.
  EXPECT_EQ(post_form(c, "/api/v1/torvel/bug-report", {{"description", "Broken", "", ""}}, "").status, 401);
  EXPECT_EQ(post_form(c, "/api/v1/torvel/bug-report", {{"description", "No picture", "", ""}}, token).status, 201);
}

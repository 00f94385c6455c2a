// Uploaded files that cost far more to read than their size: each is read in a process of its own that
// is abandoned at its memory and time, with a sentence for the user, while the service stays small and
// goes on reading other files.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "document_reader.h"
#include "fixtures.h"
#include "service_process.h"

using namespace tvtest;

namespace {

tv::DocumentReader small_reader(std::chrono::seconds time = std::chrono::seconds(10)) {
  tv::DocumentLimits limits;
  limits.time = time;
  limits.memory_bytes = 384ull << 20;
  limits.text_bytes = 1ull << 20;
  return tv::DocumentReader(service_binary(), limits);
}

// A figure of a process's memory from /proc (kB): "VmHWM" its highest resident memory, "VmRSS" its current.
long status_kb(int pid, const std::string &field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  return -1;
}

struct Hostile {
  std::string name;
  std::string bytes;
};

std::vector<Hostile> hostile_files() {
  return {
      {"ten million text-show operators on one page", pdf_with_many_operators(10'000'000)},
      {"a form drawn ten times per level, six levels deep", pdf_with_nested_forms(6, 10)},
  };
}

}  // namespace

TEST(DocumentReader, OrdinaryFilesReadAsBefore) {
  auto reader = small_reader();
  struct Case {
    std::string name, bytes, expected;
  } cases[] = {
      {"pdf", make_pdf("Hello from a PDF"), "Hello from a PDF"},
      {"docx", make_docx("First paragraph", "Second"), "First paragraph\nSecond"},
      {"text", "Plain text\r\n", "Plain text"},
      {"forms a few levels deep", pdf_with_nested_forms(2, 2), "deep"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto read = reader.read(c.bytes, "file");
    ASSERT_TRUE(std::holds_alternative<std::string>(read)) << std::get<tv::ExtractFailure>(read).detail;
    EXPECT_NE(std::get<std::string>(read).find(c.expected), std::string::npos) << std::get<std::string>(read);
  }
  auto damaged = reader.read("%PDF-1.4 garbage", "x.pdf");
  ASSERT_TRUE(std::holds_alternative<tv::ExtractFailure>(damaged));
  EXPECT_EQ(std::get<tv::ExtractFailure>(damaged).status, 400);
}

TEST(DocumentReader, HostilePdfsAreAbandonedAtTheirBoundsAndTheNextFileReads) {
  auto reader = small_reader(std::chrono::seconds(8));
  for (const auto &file : hostile_files()) {
    SCOPED_TRACE(file.name);
    EXPECT_LT(file.bytes.size(), 1u << 20) << "the file must be small on disk";
    const auto start = std::chrono::steady_clock::now();
    auto read = reader.read(file.bytes, "cv.pdf");
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Either refused with a sentence for the user, or read within every bound (the PDF library may
    // lay out fewer glyphs than the file asks for): never past its time, never more text than allowed.
    if (const auto *failure = std::get_if<tv::ExtractFailure>(&read)) {
      EXPECT_EQ(failure->status, 413) << failure->detail;
      EXPECT_TRUE(failure->detail.starts_with("This PDF ")) << failure->detail;
    } else {
      EXPECT_LE(std::get<std::string>(read).size(), reader.limits().text_bytes);
    }
    EXPECT_LT(took, 8 + 5.0) << "the read must end at its time";
  }
  auto after = reader.read(make_pdf("Still reading"), "next.pdf");
  ASSERT_TRUE(std::holds_alternative<std::string>(after));
  EXPECT_EQ(std::get<std::string>(after), "Still reading");
}

TEST(DocumentReader, TextBeyondItsBoundIsRefusedNotKept) {
  // 800,000 one-letter paragraphs: 1.6 MB of text from a DOCX of a few hundred kilobytes. The memory
  // bound is the other test's: here it is wide enough for a sanitized build's reader, whose shadow memory
  // would otherwise end the read before its text does.
  tv::DocumentLimits limits;
  limits.time = std::chrono::seconds(30);
  limits.memory_bytes = 2048ull << 20;
  limits.text_bytes = 1ull << 20;
  tv::DocumentReader reader(service_binary(), limits);
  auto read = reader.read(docx_with_many_runs(800'000), "cv.docx");
  ASSERT_TRUE(std::holds_alternative<tv::ExtractFailure>(read));
  EXPECT_EQ(std::get<tv::ExtractFailure>(read).status, 413);
  EXPECT_NE(std::get<tv::ExtractFailure>(read).detail.find("MB of text"), std::string::npos);
}

TEST(DocumentReader, FilesWaitForAFreeReaderAndAllAreRead) {
  tv::DocumentLimits limits;
  limits.time = std::chrono::seconds(20);
  tv::DocumentReader reader(service_binary(), limits, 1);
  std::vector<std::thread> uploads;
  std::vector<std::string> texts(4);
  for (int i = 0; i < 4; ++i)
    uploads.emplace_back([&, i] {
      auto read = reader.read(make_pdf("Upload " + std::to_string(i)), "f.pdf");
      if (auto *text = std::get_if<std::string>(&read)) texts[i] = *text;
    });
  for (auto &t : uploads) t.join();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(texts[i], "Upload " + std::to_string(i));
}

TEST(DocumentUpload, HostilePdfGetsASentenceAndTheServiceStaysSmall) {
  ServiceOptions options;
  options.env = {{"TORVEL_DOCUMENT_SECONDS", "8"}, {"TORVEL_DOCUMENT_MEMORY_MB", "384"}};
  ServiceProcess service(options);
  service.add_user("ana@example.com", "correct horse battery");
  auto c = service.client();
  auto [token, refresh] = sign_in(c, "ana@example.com", "correct horse battery");
  const std::string D = "/api/v1/torvel/console/documents";
  const long before_kb = status_kb(service.pid(), "VmRSS");
  for (const auto &file : hostile_files()) {
    SCOPED_TRACE(file.name);
    auto answered = post_form(c, D, {{"file", file.bytes, "cv.pdf", "application/pdf"}}, token);
    if (answered.status == 201) {
      EXPECT_LE(answered.body.value("characters", 0), 1 << 20) << answered.raw;
      EXPECT_EQ(del(c, D + "/" + answered.body.value("id", ""), token).status, 200);
    } else {
      EXPECT_EQ(answered.status, 413) << answered.raw;
      EXPECT_TRUE(answered.body.value("detail", "").starts_with("This PDF ")) << answered.raw;
    }
  }
  // The service itself never held the documents' pages: its peak stays far below what they take.
  EXPECT_LT(status_kb(service.pid(), "VmHWM") - before_kb, 300 * 1024);
  auto ok = post_form(c, D, {{"file", make_pdf("Notes after the refusals"), "notes.pdf", "application/pdf"}}, token);
  EXPECT_EQ(ok.status, 201) << ok.raw;
  auto list = get(c, D, token);
  ASSERT_EQ(list.body["documents"].size(), 1u);
}

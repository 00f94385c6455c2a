// Live transcription while documents are read: the time of an utterance's transcription through a real
// torvel-service, alone and while two scanned 6-page PDFs upload at once (their pages read by OCR in the
// document reading process). Prints the median and worst time of each phase, and how long the uploads took.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "hearing_media.h"
#include "service_process.h"

using namespace tvtest;
using Clock = std::chrono::steady_clock;

namespace {
void report(const char *phase, std::vector<double> ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  std::printf("%-52s n=%zu  median %.2f s  worst %.2f s\n", phase, ms.size(), ms[ms.size() / 2] / 1000, ms.back() / 1000);
}
}  // namespace

int main() {
  ServiceProcess service;
  service.add_user("bench@example.org", "bench-password-1");
  auto c = service.client();
  const std::string token = sign_in(c, "bench@example.org", "bench-password-1").first;
  auto created = post(c, "/api/v1/torvel/console/sessions", {{"title", "Bench"}, {"mode", "non-coding"}, {"language", "en"}}, token);
  const std::string id = created.body["session"]["id"];
  const std::string clip = read_file(espeak_wav("en-us", "Tell me about a time you led a team through a difficult migration"));

  auto transcribe_once = [&] {
    auto own = service.client();
    auto start = Clock::now();
    auto r = post_form(own, "/api/v1/torvel/console/sessions/" + id + "/transcribe", {{"audio", clip, "u.wav", "audio/wav"}}, token);
    if (r.status != 200) std::printf("  transcription answered %d\n", r.status);
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  };
  transcribe_once();  // the decoder is made on the first utterance
  std::vector<double> alone;
  for (int i = 0; i < 8; ++i) alone.push_back(transcribe_once());
  report("utterance alone", alone);

  // Dense prose pages, as a scanned report would hold.
  std::string prose;
  for (int i = 0; i < 10; ++i)
    prose += (i ? "\n" : "") + std::string("Platform review ") + std::to_string(i) +
             ": services moved, costs, incidents, next steps.";
  std::vector<std::string> pages;
  for (int p = 0; p < 6; ++p) pages.push_back(render_text_png(prose, false, 18));
  const std::string scan = scanned_pdf(pages);

  std::atomic<int> uploading{2};
  std::vector<double> upload_s(2);
  std::vector<std::thread> uploads;
  for (int u = 0; u < 2; ++u)
    uploads.emplace_back([&, u] {
      auto own = service.client();
      own.set_read_timeout(180, 0);
      auto start = Clock::now();
      auto r = post_form(own, "/api/v1/torvel/console/documents", {{"file", scan, "scan.pdf", "application/pdf"}}, token);
      upload_s[u] = std::chrono::duration<double>(Clock::now() - start).count();
      if (r.status != 201) std::printf("  upload answered %d: %s\n", r.status, r.raw.substr(0, 120).c_str());
      --uploading;
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::vector<double> during;
  while (uploading > 0) {
    during.push_back(transcribe_once());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  for (auto &t : uploads) t.join();
  report("utterance while two 6-page scans are read", during);
  std::printf("%-52s %.1f s and %.1f s\n", "the two uploads took", upload_s[0], upload_s[1]);
  return 0;
}

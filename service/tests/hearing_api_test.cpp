// Transcription, sound test, screenshots and picture documents over HTTP, against a real
// torvel-service with real PocketSphinx and Tesseract.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "hearing_media.h"
#include "service_process.h"

using namespace tvtest;

namespace {
// Runs the service's hearing and seeing routes end to end against a real service process. Each
// test calls the Hearing fixture's start, sometimes with environment variables that send speech to
// FakeSpeechEndpoint. It then creates sessions with new_session and posts multipart forms of
// audio, images or documents, checking status codes, detail strings, stored answers and the
// service log. Refusals are table-driven, so each row sets its own path, token, form and expected
// status. FakeSpeechEndpoint serves on its own thread and records the request it receives under a
// mutex, and the test reads those fields after the upload.
const std::string S = "/api/v1/torvel/console/sessions";
// Recording names are this prefix plus a number and ".wav", so 870, 880 and 930 are separate
// recordings that share it.
const std::string kLibrivox = "librivox/sense_and_sensibility_01_austen_64kb-0";

// The filename and the audio/wav type are fixed labels, and tests send WebM and resampled WAV
// under them, so the service has to tell the format from the bytes and not from the label.
httplib::MultipartFormDataItems audio_form(const std::string &audio, const std::string &name = "speech.wav") {
  return {{"audio", audio, name, "audio/wav"}};
}

// The cast to unsigned char keeps bytes above 0x7F from reaching std::tolower as negative values,
// which is undefined.
std::string lower(std::string s) {
  for (auto &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A stand-in OpenAI-compatible transcription endpoint that records what it was sent.
class FakeSpeechEndpoint {
 public:
  // Takes a port from free_port, binds it and starts serving on a background thread before the
  // constructor returns, so url() can be used as soon as the object exists.
  FakeSpeechEndpoint() : port_(free_port()) {
    // Each request overwrites the recorded fields, so after several calls only the last request's
    // values remain while calls counts them all. The reply text has spaces around it, and the
    // expected transcription has none.
    server_.Post("/v1/audio/transcriptions", [this](const httplib::Request &req, httplib::Response &res) {
      std::lock_guard lock(mutex_);
      ++calls;
      authorization = req.get_header_value("Authorization");
      model = req.has_file("model") ? req.get_file_value("model").content : "";
      language = req.has_file("language") ? req.get_file_value("language").content : "";
      // Every WAV file opens with "RIFF", so this is true only when the upload was converted to
      // WAV before it was forwarded; the German test sends WebM and expects true.
      file_is_wav = req.has_file("file") && req.get_file_value("file").content.starts_with("RIFF");
      res.set_content(R"({"text": " Warum möchten Sie bei uns arbeiten? "})", "application/json");
    });
    // Binding here instead of on the thread makes a busy port throw from the constructor, instead
    // of leaving a server that never listens.
    if (!server_.bind_to_port("127.0.0.1", port_)) throw std::runtime_error("the fake endpoint cannot listen");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  // stop() makes listen_after_bind return; without it join would wait forever.
  ~FakeSpeechEndpoint() {
    server_.stop();
    thread_.join();
  }
  // The handler is registered at /v1/audio/transcriptions, so this base URL only works if the
  // service appends /audio/transcriptions to it.
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }

  // Public so a test can hold it while it reads the fields below, which the server thread writes.
  std::mutex mutex_;
  int calls = 0;
  std::string authorization, model, language;
  bool file_is_wav = false;

 private:
  // Declared before server_ and thread_, so it is initialised before the constructor body binds
  // it.
  int port_;
  httplib::Server server_;
  std::thread thread_;
};
}  // namespace

// Nothing starts in SetUp, so every test calls start exactly once, passing options when it needs
// environment variables, before it touches service, token or other.
class Hearing : public ::testing::Test {
 protected:
  // Launches the service, adds two users and signs both in. token belongs to lin and other to max,
  // which lets tests probe another user's session. The first element of sign_in's result is kept
  // as the bearer token.
  void start(ServiceOptions options = {}) {
    service = std::make_unique<ServiceProcess>(std::move(options));
    service->add_user("lin@example.com", "password-lin");
    service->add_user("max@example.com", "password-max");
    auto c = service->client();
    token = sign_in(c, "lin@example.com", "password-lin").first;
    other = sign_in(c, "max@example.com", "password-max").first;
  }
  // Keys in fields replace the default title and mode through update. A non-201 reply is recorded
  // as a failure, but the test goes on.
  std::string new_session(const json &fields = json::object()) {
    auto c = service->client();
    json body = {{"title", "Interview"}, {"mode", "coding"}};
    body.update(fields);
    auto r = post(c, S, body, token);
    EXPECT_EQ(r.status, 201) << r.raw;
    return r.body["session"]["id"];
  }
  std::unique_ptr<ServiceProcess> service;
  std::string token, other;
};

TEST_F(Hearing, TranscribeGivesTheWordsOfASpokenQuestion) {
  start();
  std::string id = new_session();
  auto c = service->client();
  // The exact four words are expected from the unmodified clip.
  auto r = post_form(c, S + "/" + id + "/transcribe", audio_form(read_file(testdata_wav("goforward.raw"))), token);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["text"], "go forward ten meters");
  // With no voice sample the reply is plain text, with no segments.
  EXPECT_FALSE(r.body.contains("segments"));

  // Synthetic speech is hard for the offline model: the question's key words still come through.
  auto question = espeak_wav("en-us+f3", "Why do you want to work for our company");
  // sox converts to 44.1 kHz stereo, so the service has to handle a rate and a channel count other
  // than the clip's own.
  r = post_form(c, S + "/" + id + "/transcribe", audio_form(sox(question, {"-r", "44100", "-c", "2"})), token);
  ASSERT_EQ(r.status, 200) << r.raw;
  std::string text = r.body["text"];
  // These are substring checks, so extra or wrong words around "why do you want" and "company"
  // still pass.
  EXPECT_NE(text.find("why do you want"), std::string::npos) << text;
  EXPECT_NE(text.find("company"), std::string::npos) << text;

  // Silence is heard as nothing, not as guessed words.
  auto quiet = post_form(c, S + "/" + id + "/transcribe",
                         audio_form(sox(question, {"-r", "16000"}).substr(0, 44) + std::string(64000, '\0')), token);
  // The first 44 bytes come from a 16 kHz conversion, so the upload still parses as WAV, and 64000
  // zero bytes follow them. Only status 200 is required; the text is not checked.
  EXPECT_EQ(quiet.status, 200) << quiet.raw;
}

TEST_F(Hearing, TranscribeSplitsTheClipByTheUsersVoiceSample) {
  start();
  std::string id = new_session();
  auto c = service->client();
  std::string voice = read_file(testdata_wav(kLibrivox + "870.wav"));
  auto interviewer = espeak_wav("en-us+m3", "What is the difference between a process and a thread");
  // The synthetic question comes first, then a user recording, with 0.7 s of silence between them,
  // so the expected order is interviewer, then user.
  auto clip = join_with_silence({interviewer, testdata_wav(kLibrivox + "880.wav")}, 0.7);
  auto form = audio_form(clip);
  // A second part named "voice" carries a separate recording as the user's sample; compared with
  // the first test, its presence is what adds segments to the reply.
  form.push_back({"voice", voice, "voice.wav", "audio/wav"});
  auto r = post_form(c, S + "/" + id + "/transcribe", form, token);
  ASSERT_EQ(r.status, 200) << r.raw;
  ASSERT_TRUE(r.body["segments"].is_array()) << r.raw;
  ASSERT_EQ(r.body["segments"].size(), 2u) << r.raw;
  EXPECT_EQ(r.body["segments"][0]["speaker"], "interviewer");
  EXPECT_EQ(r.body["segments"][1]["speaker"], "user");
  // The user's piece carries the user's words ("he was not an ill disposed young man": read prose, far from
  // the interview language model, so not every word comes through) and none of the interviewer's.
  const std::string user_text = r.body["segments"][1]["text"];
  // Counts how many of four words from the user's recording appear. Both the text and each word
  // are padded with spaces, so a word at either end still matches and " man " cannot match inside
  // a longer word.
  int heard = 0;
  for (const char *word : {" ill ", " disposed ", " young ", " man "})
    heard += (" " + user_text + " ").find(word) != std::string::npos;
  EXPECT_GE(heard, 1) << r.raw;
  // At least three spaces means at least four words, if they are single-spaced.
  EXPECT_GE(std::count(user_text.begin(), user_text.end(), ' '), 3) << r.raw;
  EXPECT_EQ(user_text.find("thread"), std::string::npos) << r.raw;
  EXPECT_EQ(user_text.find("process"), std::string::npos) << r.raw;

  // A clip of the user alone is all the user's.
  form = audio_form(read_file(testdata_wav(kLibrivox + "930.wav")));
  form.push_back({"voice", voice, "voice.wav", "audio/wav"});
  r = post_form(c, S + "/" + id + "/transcribe", form, token);
  ASSERT_EQ(r.status, 200) << r.raw;
  // A clip holding only the user's voice must not be split.
  ASSERT_EQ(r.body["segments"].size(), 1u) << r.raw;
  EXPECT_EQ(r.body["segments"][0]["speaker"], "user");

  // A voice part that is not sound is an error, not silently ignored.
  form = audio_form(clip);
  form.push_back({"voice", "not a recording", "voice.wav", "audio/wav"});
  r = post_form(c, S + "/" + id + "/transcribe", form, token);
  // The detail names the voice sample, so a client can tell which part was rejected.
  EXPECT_EQ(r.status, 415) << r.raw;
  EXPECT_NE(r.body["detail"].get<std::string>().find("voice sample"), std::string::npos);
}

TEST_F(Hearing, TranscribeRefusals) {
  start();
  std::string id = new_session();
  // With no speech endpoint configured, a German session is refused with 422 and a detail that
  // names the language.
  std::string german = new_session({{"language", "de"}});
  std::string ended = new_session();
  auto c = service->client();
  // Closing this session first is what makes the 409 "ended" row possible.
  ASSERT_EQ(post(c, S + "/" + ended + "/close", json::object(), token).status, 200);
  std::string wav = read_file(testdata_wav("goforward.raw"));
  struct Case {
    std::string name, path, token;
    httplib::MultipartFormDataItems form;
    int status;
    std::string detail_has;
  } cases[] = {
      {"ended session", S + "/" + ended + "/transcribe", token, audio_form(wav), 409, "ended"},
      {"another user's session", S + "/" + id + "/transcribe", other, audio_form(wav), 404, ""},
      {"unknown session", S + "/nope/transcribe", token, audio_form(wav), 404, ""},
      {"not signed in", S + "/" + id + "/transcribe", "", audio_form(wav), 401, ""},
      {"no audio part", S + "/" + id + "/transcribe", token, {{"voice", wav, "voice.wav", "audio/wav"}}, 400, "audio"},
      {"not a recording", S + "/" + id + "/transcribe", token, audio_form("%PDF-1.4 nothing"), 415, ""},
      {"German without an endpoint", S + "/" + german + "/transcribe", token, audio_form(wav), 422, "German"},
  };
  // An empty detail_has always matches, because find("") returns 0, so those rows check only the
  // status and that detail is a string.
  for (const auto &k : cases) {
    auto r = post_form(c, k.path, k.form, k.token);
    EXPECT_EQ(r.status, k.status) << k.name << ": " << r.raw;
    // ASSERT stops at the first reply without a string detail, because the next line reads it as a
    // string.
    ASSERT_TRUE(r.body["detail"].is_string()) << k.name;
    EXPECT_NE(r.body["detail"].get<std::string>().find(k.detail_has), std::string::npos) << k.name << ": " << r.raw;
  }
}

TEST_F(Hearing, SoundTestHearsBrowserRecordingsAndChecksTheLanguage) {
  start();
  auto c = service->client();
  auto clip = testdata_wav("goforward.raw");
  // The language travels as a plain field with an empty filename and type, next to a WebM Opus
  // upload like a browser's.
  auto r = post_form(c, "/api/v1/torvel/console/sound-test",
                     {{"audio", ffmpeg_encode(clip, "webm", "libopus"), "mic.webm", "audio/webm"},
                      {"language", "en", "", ""}},
                     token);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["text"], "go forward ten meters");
  // The language defaults to English.
  r = post_form(c, "/api/v1/torvel/console/sound-test", audio_form(read_file(clip), "mic.wav"), token);
  EXPECT_EQ(r.body["text"], "go forward ten meters") << r.raw;

  struct Case {
    httplib::MultipartFormDataItems form;
    std::string token;
    int status;
    std::string detail_has;
  } cases[] = {
      {{{"audio", read_file(clip), "mic.wav", "audio/wav"}, {"language", "fr", "", ""}}, token, 422, "French"},
      {{{"audio", read_file(clip), "mic.wav", "audio/wav"}, {"language", "english", "", ""}}, token, 400, "language"},
      {{{"language", "en", "", ""}}, token, 400, "audio"},
      {audio_form(read_file(clip)), "", 401, ""},
  };
  // Every reply must carry a detail, including the 401. An unsupported but well-formed code gives
  // 422 naming the language, a malformed one gives 400, and a missing audio part gives 400.
  for (const auto &k : cases) {
    auto res = post_form(c, "/api/v1/torvel/console/sound-test", k.form, k.token);
    EXPECT_EQ(res.status, k.status) << res.raw;
    EXPECT_NE(res.body["detail"].get<std::string>().find(k.detail_has), std::string::npos) << res.raw;
  }
}

TEST_F(Hearing, ConfiguredEndpointHearsEveryLanguageAndKeepsItsKeySecret) {
  // Created before start, so its URL can go into the service's environment.
  FakeSpeechEndpoint endpoint;
  const std::string key = "sk-test-0123456789abcdef";
  // These three variables send recognition to the fake endpoint, and with them the German session
  // that was refused earlier is accepted.
  start({.args = {}, .env = {{"TORVEL_SPEECH_URL", endpoint.url()}, {"TORVEL_SPEECH_MODEL", "whisper-1"},
                 {"TORVEL_SPEECH_KEY", key}}});
  std::string german = new_session({{"language", "de"}});
  auto c = service->client();
  auto r = post_form(c, S + "/" + german + "/transcribe",
                     audio_form(ffmpeg_encode(testdata_wav("goforward.raw"), "webm", "libopus")), token);
  ASSERT_EQ(r.status, 200) << r.raw;
  // The endpoint replied with spaces around the text, so the reply shows the service trims it.
  EXPECT_EQ(r.body["text"], "Warum möchten Sie bei uns arbeiten?");
  {
    // Locked because the handler wrote these fields on the endpoint's thread.
    std::lock_guard lock(endpoint.mutex_);
    EXPECT_EQ(endpoint.calls, 1);
    EXPECT_EQ(endpoint.authorization, "Bearer " + key);
    EXPECT_EQ(endpoint.model, "whisper-1");
    EXPECT_EQ(endpoint.language, "de");
    EXPECT_TRUE(endpoint.file_is_wav);
  }
  // The log may name the model but must not contain the key.
  EXPECT_EQ(service->log().find(key), std::string::npos);
  EXPECT_NE(service->log().find("whisper-1"), std::string::npos);
}

TEST_F(Hearing, UnreachableEndpointIsAnErrorNotAnEmptySuccess) {
  // No server is started on this free_port port, so the service's request cannot connect. The
  // reply must then be 502, not a 200 with empty text.
  start({.args = {}, .env = {{"TORVEL_SPEECH_URL", "http://127.0.0.1:" + std::to_string(free_port()) + "/v1"},
                 {"TORVEL_SPEECH_MODEL", "whisper-1"}}});
  std::string id = new_session();
  auto c = service->client();
  auto r = post_form(c, S + "/" + id + "/transcribe", audio_form(read_file(testdata_wav("goforward.raw"))), token);
  EXPECT_EQ(r.status, 502) << r.raw;
  EXPECT_TRUE(r.body["detail"].is_string());
}

TEST_F(Hearing, ScreenshotOfACodingProblemComesBackAsAStoredAnswer) {
  start();
  // The session is created in non-coding mode.
  std::string id = new_session({{"mode", "non-coding"}});
  auto c = service->client();
  std::string problem =
      "Reverse a Linked List\n\nGiven the head of a singly linked list, reverse the list, and return the "
      "reversed list.\n\nExample: head = [1,2,3,4,5]\nOutput: [5,4,3,2,1]";
  auto r = post_form(c, S + "/" + id + "/screenshot",
                     {{"image", render_text_png(problem, true), "screenshot.png", "image/png"}}, token);
  ASSERT_EQ(r.status, 201) << r.raw;
  // The stored question is the fixed label "Screenshot", not the text read from the picture.
  EXPECT_EQ(r.body["answer"]["question"], "Screenshot");
  std::string answer = r.body["answer"]["answer"];
  EXPECT_NE(answer.find("```"), std::string::npos) << answer;  // coding mode: a code block
  EXPECT_NE(lower(answer).find("reverse"), std::string::npos) << answer;  // about the problem on the picture

  // The session detail must list the new answer under the same id.
  auto detail = get(c, S + "/" + id, token);
  ASSERT_EQ(detail.body["answers"].size(), 1u);
  EXPECT_EQ(detail.body["answers"][0]["id"], r.body["answer"]["id"]);
  EXPECT_EQ(detail.body["answers"][0]["question"], "Screenshot");

  std::string ended = new_session();
  ASSERT_EQ(post(c, S + "/" + ended + "/close", json::object(), token).status, 200);
  struct Case {
    std::string name, path, token;
    httplib::MultipartFormDataItems form;
    int status;
  } cases[] = {
      {"blank picture", S + "/" + id + "/screenshot", token, {{"image", blank_png(400, 200), "screenshot.png", "image/png"}}, 422},
      {"not a picture", S + "/" + id + "/screenshot", token, {{"image", "hello", "screenshot.png", "image/png"}}, 415},
      {"no image part", S + "/" + id + "/screenshot", token, {{"file", "x", "a.png", "image/png"}}, 400},
      {"another user's session", S + "/" + id + "/screenshot", other, {{"image", blank_png(10, 10), "s.png", "image/png"}}, 404},
      {"ended session", S + "/" + ended + "/screenshot", token, {{"image", blank_png(10, 10), "s.png", "image/png"}}, 409},
  };
  // Every refusal carries a string detail: a blank picture gives 422, bytes that are not an image
  // give 415, a wrong part name gives 400, a foreign session gives 404 and an ended one gives 409.
  for (const auto &k : cases) {
    auto res = post_form(c, k.path, k.form, k.token);
    EXPECT_EQ(res.status, k.status) << k.name << ": " << res.raw;
    EXPECT_TRUE(res.body["detail"].is_string()) << k.name;
  }
  EXPECT_EQ(get(c, S + "/" + id, token).body["answers"].size(), 1u);  // refusals store nothing
}

TEST_F(Hearing, ScannedDocumentsAreReadAndFeedTheAnswers) {
  start();
  auto c = service->client();
  auto page = render_text_png("Reference letter\nShe led the payments team in Rotterdam for three years.", false, 22);
  // The engine tests show a scan has no text without a reader, so more than 40 characters here can
  // only come from OCR.
  auto r = post_form(c, "/api/v1/torvel/console/documents", {{"file", scanned_pdf({page}), "letter.pdf", "application/pdf"}},
                     token);
  ASSERT_EQ(r.status, 201) << r.raw;
  EXPECT_GT(r.body["characters"].get<int>(), 40);
  // A plain PNG is accepted as a document too.
  r = post_form(c, "/api/v1/torvel/console/documents",
                {{"file", render_text_png("Certificate in Kubernetes administration", false, 22), "cert.png", "image/png"}}, token);
  ASSERT_EQ(r.status, 201) << r.raw;
  EXPECT_GT(r.body["characters"].get<int>(), 20);

  // The documents were uploaded before this session existed, so they are tied to the user, not to
  // a session.
  std::string id = new_session({{"mode", "non-coding"}});
  // The "answer": "now" field asks for an answer straight away. "payments" appears only in the
  // reference letter, so finding it shows the document text fed the answer.
  auto a = post(c, S + "/" + id + "/transcript",
                {{"speaker", "interviewer"}, {"text", "What did you do in Rotterdam?"}, {"answer", "now"}}, token);
  ASSERT_EQ(a.status, 201) << a.raw;
  EXPECT_NE(a.body["answer"]["answer"].get<std::string>().find("payments"), std::string::npos) << a.raw;
}

TEST(HearingProcess, ServiceRunsWithOneOpenMpThreadUnderItsOwnName) {
  // Started without OMP_THREAD_LIMIT, the service restarts itself with it (same process id).
  unsetenv("OMP_THREAD_LIMIT");
  ServiceProcess service;
  auto environ = read_file("/proc/" + std::to_string(service.pid()) + "/environ");
  // The length 19 includes the trailing NUL. Entries in /proc/pid/environ are NUL-separated, so
  // the value must be exactly 1; "=16" would not match.
  EXPECT_NE(environ.find(std::string("OMP_THREAD_LIMIT=1\0", 19)), std::string::npos);
  // ps, top and systemd show it by its own name, not as "exe".
  auto comm = read_file("/proc/" + std::to_string(service.pid()) + "/comm");
  // /proc/pid/comm holds the name followed by a newline.
  EXPECT_EQ(comm, "torvel-service\n");
}

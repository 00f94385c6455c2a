// Hearing and seeing: transcription of utterances, the sound test, and answers to screenshots.
#include <regex>

#include "app.h"
#include "crypto.h"
#include "http_util.h"
#include "log.h"
#include "seeing/layout.h"
#include "text_util.h"

namespace tv {

namespace {
// The route patterns append a capture group to this prefix, and the session id is read from
// req.matches[1].
const std::string kSessions = "/api/v1/torvel/console/sessions";

// The signed-in user's session named in the path; answers 401 or 404 otherwise (another user's
// session is as unknown as one that does not exist).
std::optional<SessionRow> owned_session(App &app, const httplib::Request &req, httplib::Response &res) {
  auto user = require_user(app.store, req, res);
  if (!user) return std::nullopt;
  // The lookup is keyed on the user id too, which is why another user's session id answers 404.
  auto session = app.store.session(user->id, req.matches[1]);
  if (!session) {
    send_error(res, 404, "This session does not exist.");
    return std::nullopt;
  }
  return session;
}

// A part of the multipart form, when present.
std::optional<std::string> part(const httplib::Request &req, const char *name) {
  if (!req.has_file(name)) return std::nullopt;
  // A part that is present but empty is returned as an empty string; callers decide whether that
  // is an error.
  return req.get_file_value(name).content;
}

bool multipart(const httplib::Request &req, httplib::Response &res) {
  if (req.is_multipart_form_data()) return true;
  send_error(res, 400, "Send the recording or picture as multipart form data.");
  return false;
}

json heard_json(const Heard &heard) {
  json out{{"text", heard.text}};
  // "segments" appears in the answer only when the recogniser returned them.
  if (heard.segments) {
    json list = json::array();
    for (const auto &s : *heard.segments) list.push_back(json{{"speaker", s.speaker}, {"text", s.text}});
    out["segments"] = list;
  }
  return out;
}
}  // namespace

void register_hearing_routes(httplib::Server &server, App &app) {
  const auto &speech = app.config.speech;
  // This is logged once, when the routes are registered, not per request.
  log::info(speech.configured()
                ? "speech heard by the transcription endpoint " + speech.url + " with model " + speech.model
                : std::string("speech heard by the built-in recogniser (English only)"));
  server.Post(kSessions + "/([^/]+)/transcribe", [&app](const httplib::Request &req, httplib::Response &res) {
    auto session = owned_session(app, req, res);
    if (!session) return;
    // An ended session is refused with 409 before the body's form is even checked.
    if (!session->is_open(now_ms())) return send_error(res, 409, "This session has ended.");
    if (!multipart(req, res)) return;
    auto audio = part(req, "audio");
    if (!audio || audio->empty()) return send_error(res, 400, "No audio to transcribe.");
    auto voice = part(req, "voice");
    // An empty voice part is treated as no voice at all.
    if (voice && voice->empty()) voice.reset();
    std::optional<std::string_view> voice_view;
    if (voice) voice_view = *voice;
    // The built-in recogniser expects the words of this interview: its job description, CV and documents.
    std::optional<SessionWords> words;
    // Session words are built only when no transcription endpoint is configured. Otherwise hear
    // gets a null pointer. words outlives the call, since it is declared in this handler.
    if (!app.senses.endpoint_configured()) {
      auto context = answer_context(app, *session);
      words = SessionWords{session->id, {context.company, context.role, context.job_description, context.cv_text}};
      // The document texts are moved out of context, which is a local copy and not used after
      // this.
      for (auto &[name, text] : context.documents) words->texts.push_back(std::move(text));
    }
    auto heard = app.senses.hear(*audio, session->language, voice_view, words ? &*words : nullptr);
    if (auto *failure = std::get_if<SenseFailure>(&heard)) return send_error(res, failure->status, failure->detail);
    send_json(res, 200, heard_json(std::get<Heard>(heard)));
  });

  server.Post("/api/v1/torvel/console/sound-test", [&app](const httplib::Request &req, httplib::Response &res) {
    auto user = require_user(app.store, req, res);
    if (!user) return;
    if (!multipart(req, res)) return;
    auto audio = part(req, "audio");
    if (!audio || audio->empty()) return send_error(res, 400, "No audio to test.");
    // A missing or blank language part becomes "en". Otherwise it must be exactly two lower-case
    // letters, so "EN" and "eng" are refused with 400.
    std::string language = trim(part(req, "language").value_or("en"));
    if (language.empty()) language = "en";
    // Being static, the pattern is compiled once and shared by all requests.
    static const std::regex code("[a-z]{2}");
    if (!std::regex_match(language, code)) return send_error(res, 400, "The language must be a two-letter code.");
    // The sound test passes no voice sample and no session words.
    auto heard = app.senses.hear(*audio, language);
    if (auto *failure = std::get_if<SenseFailure>(&heard)) return send_error(res, failure->status, failure->detail);
    send_json(res, 200, json{{"text", std::get<Heard>(heard).text}});
  });

  server.Post(kSessions + "/([^/]+)/screenshot", [&app](const httplib::Request &req, httplib::Response &res) {
    auto session = owned_session(app, req, res);
    if (!session) return;
    if (!session->is_open(now_ms())) return send_error(res, 409, "This session has ended.");
    if (!multipart(req, res)) return;
    auto image = part(req, "image");
    if (!image || image->empty()) return send_error(res, 400, "No screenshot to send.");
    auto read = app.senses.read_picture(*image);
    if (auto *failure = std::get_if<SenseFailure>(&read)) return send_error(res, failure->status, failure->detail);
    // The answer is written from the problem statement; the code editor's pane and menus are left out.
    std::string problem = seeing::problem_statement(std::get<std::string>(read));
    if (problem.empty())
      return send_error(res, 422,
                        "No text could be read from the screenshot. Torvel reads a coding problem or a question "
                        "shown on your screen: bring it into view, uncovered and large enough to read, then press "
                        "Screenshot again.");
    // A screenshot shows a coding problem, whatever the session's mode.
    auto context = answer_context(app, *session);
    // The mode is changed only on this local context; the stored session keeps its own mode.
    context.mode = "coding";
    auto written = app.writer.answer(problem, context);
    AnswerRow row{crypto::new_id(), session->id, std::nullopt, "Screenshot", written.text, written.source, now_ms()};
    // The row's version is whatever the store returns for the insert.
    row.version = app.store.insert_answer(row);
    // Listeners are notified after the insert, so they can read the stored answer.
    app.events.changed(session->id);
    send_json(res, 201, json{{"answer", answer_json(row)}});
  });
}

}  // namespace tv

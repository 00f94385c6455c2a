// Interview sessions: create, list, read, auto-answer switch, extend, close, transcript lines, answers.
#include <poll.h>

#include <regex>

#include "app.h"
#include "gated_server.h"
#include "crypto.h"
#include "heard_question.h"
#include "http_util.h"
#include "log.h"
#include "text_util.h"

namespace tv {

namespace {
constexpr int kSessionMinutes = 60;
constexpr int kExtensionMinutes = 60;
constexpr int kListLimit = 50;
constexpr std::size_t kMaxLineCharacters = 10000;

json session_json(const SessionRow &s, std::int64_t now) {
  return json{{"id", s.id},
              {"title", s.title},
              {"mode", s.mode},
              {"language", s.language},
              {"client", s.client ? json(*s.client) : json(nullptr)},
              {"cv_id", s.cv_id ? json(*s.cv_id) : json(nullptr)},
              {"company", s.company},
              {"role", s.role},
              {"job_description", s.job_description},
              {"instructions", s.instructions},
              {"auto_answer", s.auto_answer},
              {"max_minutes", s.max_minutes},
              {"created_at", iso_time(s.created_ms)},
              {"ends_at", iso_time(s.ends_ms())},
              {"closed_at", s.closed_ms ? json(iso_time(*s.closed_ms)) : json(nullptr)},
              {"is_open", s.is_open(now)},
              {"can_extend", s.can_extend(now)},
              {"summary", s.summary ? json(*s.summary) : json(nullptr)}};
}

json transcript_json(const TranscriptRow &t) {
  return json{{"id", t.id},
              {"speaker", t.speaker},
              {"message", t.message},
              {"is_question", t.is_question},
              {"created_at", iso_time(t.created_ms)}};
}

}  // namespace

json answer_json(const AnswerRow &a) {
  json out{{"id", a.id},
           {"question", a.question},
           {"answer", a.answer},
           {"transcript_id", a.transcript_id ? json(*a.transcript_id) : json(nullptr)},
           {"created_at", iso_time(a.created_ms)},
           {"state", a.state},
           {"notice", a.notice ? json(*a.notice) : json(nullptr)}};
  if (a.answered_as) out["answered_as"] = *a.answered_as;
  return out;
}

namespace {

// A read cursor, "<line row>.<answer row>": two decimal row numbers.
std::optional<std::pair<std::int64_t, std::int64_t>> parse_cursor(const std::string &text) {
  static const std::regex shape("([0-9]{1,18})\\.([0-9]{1,18})");
  std::smatch m;
  if (!std::regex_match(text, m, shape)) return std::nullopt;
  return std::make_pair(std::stoll(m[1].str()), std::stoll(m[2].str()));
}

// A text field with a length limit; trims. Answers 400 and gives nothing on a wrong type or length.
std::optional<std::string> limited_text(const json &body, const char *name, std::size_t max, httplib::Response &res) {
  auto value = string_field(body, name, res);
  if (!value) return std::nullopt;
  std::string t = trim(*value);
  if (utf8_length(t) > max) {
    send_error(res, 400, std::string("The field ") + name + " is too long (at most " + std::to_string(max) +
                             " characters).");
    return std::nullopt;
  }
  return valid_utf8(t);
}

// The signed-in user's session named in the path; answers 401 or 404 otherwise.
std::optional<std::pair<User, SessionRow>> owned_session(App &app, const httplib::Request &req,
                                                         httplib::Response &res) {
  auto user = require_user(app.store, req, res);
  if (!user) return std::nullopt;
  auto session = app.store.session(user->id, req.matches[1]);
  if (!session) {
    send_error(res, 404, "This session does not exist.");
    return std::nullopt;
  }
  return std::make_pair(*user, *session);
}

// What the interviewer most likely said, when speech recognition misheard words of the line: sounds
// compared against the common interview questions and the session's own terms.
MeantQuestion meant_question(const std::string &line, const AnswerContext &context) {
  const auto &dictionary = hearing::PronouncingDictionary::shared();
  std::vector<std::string_view> texts = {context.cv_text, context.job_description, context.company, context.role};
  for (const auto &[name, text] : context.documents) texts.push_back(text);
  return what_was_meant(line, session_terms(texts, dictionary), dictionary);
}

// With a chat endpoint the answer is stored at once, marked as being written, and grows while the page
// reads it on the session's event stream (the model is given the line as heard: it reads past
// recognition errors itself); the built-in engine's answer is written here and now, for the question as
// it was meant.
AnswerRow write_answer(App &app, const SessionRow &session, const std::string &question,
                       std::optional<std::string> transcript_id) {
  auto context = answer_context(app, session);
  if (app.writer.streams()) return app.answers.start(session, question, std::move(transcript_id), std::move(context));
  // Coding questions are read as typed or shown; spoken interview questions as they were meant.
  std::optional<std::string> answered_as;
  if (context.mode != "coding") {
    auto meant = meant_question(question, context);
    if (meant.changed) answered_as = meant.text;
  }
  auto written = app.writer.answer(answered_as.value_or(question), context);
  AnswerRow row{crypto::new_id(), session.id, std::move(transcript_id), question, written.text, written.source,
                now_ms()};
  row.answered_as = std::move(answered_as);
  row.version = app.store.insert_answer(row);
  app.events.changed(session.id);
  return row;
}
}  // namespace

namespace {
// One open event stream of a session: what it has sent, and where it reads on from.
//
//   event: line | answer | session      data: the record as the session read gives it
//   id: "<line row>.<answer version>"   on the last event of each batch: the cursor to resume from
//   ": keep-alive" comments             every heartbeat, so proxies and the page know it is alive
//
// Each call of `step` sends what is new since the cursor, or waits for a change or the next heartbeat.
// The stream ends when the session ends (after the closed session is sent), when the token it was
// opened with is no longer valid (the page reconnects with a renewed one), when the service stops, or
// when the client does not take what is written within the server's write timeout.
class EventStream {
 public:
  EventStream(App &app, std::string user_id, std::string session_id, std::string token,
              std::pair<std::int64_t, std::int64_t> cursor)
      : app_(app), user_id_(std::move(user_id)), session_id_(std::move(session_id)), token_(std::move(token)),
        lines_after_(cursor.first), answers_after_(cursor.second) {}

  bool step(httplib::DataSink &sink) {
    auto now = std::chrono::steady_clock::now();
    if (!opened_) {
      opened_ = true;
      socket_ = GatedServer::current_socket();
      next_heartbeat_ = now + heartbeat();
      if (!send(sink, ": stream open\n\n")) return false;
    }
    if (app_.events.closed()) return end(sink);
    // The mark is read before the store: a change that lands after the reads wakes the wait below.
    std::uint64_t mark = app_.events.mark(session_id_);
    auto session = app_.store.session(user_id_, session_id_);
    if (!session) return end(sink);
    std::int64_t now_ms_value = now_ms();
    std::string batch = new_events(*session, now_ms_value);
    if (!batch.empty()) {
      if (!send(sink, batch)) return false;
      next_heartbeat_ = now + heartbeat();
    }
    if (!session->is_open(now_ms_value)) return end(sink);
    if (!batch.empty()) return true;
    if (now >= next_heartbeat_) {
      // A sign-out or an expired token ends the stream; the page opens it again with a renewed token.
      auto user = app_.store.token_user("access", token_);
      if (!user || *user != user_id_) return end(sink);
      next_heartbeat_ = now + heartbeat();
      return send(sink, ": keep-alive\n\n");
    }
    auto until = next_heartbeat_;
    auto left_ms = session->ends_ms() - now_ms_value;  // wake when the session's time is up
    until = std::min(until, now + std::chrono::milliseconds(std::max<std::int64_t>(left_ms, 0) + 50));
    // A client that went away is noticed within a second, not at the next write: its place is free again.
    until = std::min(until, now + std::chrono::seconds(1));
    app_.events.wait(session_id_, mark, until);
    return !client_gone();
  }

 private:
  std::chrono::seconds heartbeat() const { return std::chrono::seconds(app_.config.stream_heartbeat_seconds); }

  static bool send(httplib::DataSink &sink, const std::string &text) { return sink.write(text.data(), text.size()); }

  // The client closed its side (or the connection broke).
  bool client_gone() const {
    if (socket_ < 0) return false;
    pollfd p{socket_, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
  }

  bool end(httplib::DataSink &sink) {
    sink.done();
    return true;
  }

  std::string new_events(const SessionRow &session, std::int64_t now) {
    std::string out;
    std::size_t count = 0;
    std::int64_t last_line = lines_after_, last_answer = answers_after_;
    auto add = [&](const char *event, const json &data) {
      out += "event: ";
      out += event;
      out += "\ndata: ";
      out += data.dump(-1, ' ', false, json::error_handler_t::replace);
      out += "\n";
      ++count;
    };
    auto lines = app_.store.transcripts(session_id_, lines_after_, &last_line);
    auto answers = app_.store.answers(session_id_, answers_after_, &last_answer);
    std::sort(answers.begin(), answers.end(), [](const AnswerRow &a, const AnswerRow &b) { return a.version < b.version; });
    for (const auto &line : lines) {
      add("line", transcript_json(line));
      out += "\n";
    }
    for (const auto &answer : answers) {
      add("answer", answer_json(answer));
      out += "\n";
    }
    json session_now = session_json(session, now);
    std::string session_text = session_now.dump();
    if (session_text != sent_session_) {
      sent_session_ = std::move(session_text);
      add("session", session_now);
      out += "\n";
    }
    if (count == 0) return out;
    lines_after_ = last_line;
    answers_after_ = last_answer;
    // The cursor goes on the batch's last event only: a client cut off in the middle resumes from the
    // previous batch and gets these again, which it merges by id.
    out.insert(out.size() - 1, "id: " + std::to_string(lines_after_) + "." + std::to_string(answers_after_) + "\n");
    return out;
  }

  App &app_;
  std::string user_id_, session_id_, token_;
  std::int64_t lines_after_, answers_after_;
  std::string sent_session_;
  bool opened_ = false;
  int socket_ = -1;
  std::chrono::steady_clock::time_point next_heartbeat_;
};
}  // namespace

AnswerContext answer_context(App &app, const SessionRow &session) {
  AnswerContext c;
  c.mode = session.mode;
  c.language = session.language;
  c.company = session.company;
  c.role = session.role;
  c.job_description = session.job_description;
  c.instructions = session.instructions;
  if (session.cv_id) {
    if (auto cv = app.store.cv(session.user_id, *session.cv_id)) {
      c.cv_title = cv->title;
      c.cv_text = cv->content;
    }
  }
  for (auto &d : app.store.list_documents(session.user_id)) c.documents.emplace_back(d.filename, d.content);
  c.recent = app.store.recent_transcripts(session.id, 40);
  // Oldest first, so that a follow-up knows what was said last.
  auto answers = app.store.answers(session.id, 0, nullptr);
  std::size_t keep = std::min<std::size_t>(answers.size(), 12);
  for (std::size_t k = keep; k-- > 0;)
    if (answers[k].question != "Screenshot") c.earlier_answers.emplace_back(answers[k].answered_as.value_or(answers[k].question), answers[k].answer);
  return c;
}

void register_session_routes(httplib::Server &server, App &app) {
  const std::string base = "/api/v1/torvel/console/sessions";
  const std::string id = "/([^/]+)";

  server.Get(base, [&app](const httplib::Request &req, httplib::Response &res) {
    auto user = require_user(app.store, req, res);
    if (!user) return;
    int limit = kListLimit;
    if (req.has_param("limit")) {
      try {
        limit = std::stoi(req.get_param_value("limit"));
      } catch (...) {
        return send_error(res, 400, "The limit must be a number.");
      }
      limit = std::clamp(limit, 1, kListLimit);
    }
    json list = json::array();
    std::int64_t now = now_ms();
    for (const auto &s : app.store.list_sessions(user->id, limit)) list.push_back(session_json(s, now));
    send_json(res, 200, json{{"sessions", list}});
  });

  server.Post(base, [&app](const httplib::Request &req, httplib::Response &res) {
    auto user = require_user(app.store, req, res);
    if (!user) return;
    auto body = json_body(req, res);
    if (!body) return;
    SessionRow s;
    s.id = crypto::new_id();
    s.user_id = user->id;
    // The page derives a title from role and company (200 characters each) when no name is typed,
    // and a typed name has no cap of its own: leave room for both.
    auto title = limited_text(*body, "title", 1000, res);
    if (!title) return;
    s.title = title->empty() ? "Vuredizar" : *title;
    auto mode = string_field(*body, "mode", res, "non-coding");
    if (!mode) return;
    if (*mode != "coding" && *mode != "non-coding")
      return send_error(res, 400, "The mode must be \"coding\" or \"non-coding\".");
    s.mode = *mode;
    auto language = string_field(*body, "language", res, "en");
    if (!language) return;
    static const std::regex code("[a-z]{2}");
    if (!std::regex_match(*language, code)) return send_error(res, 400, "The language must be a two-letter code.");
    s.language = *language;
    auto client = string_field(*body, "client", res);
    if (!client) return;
    if (!client->empty()) {
      if (*client != "desktop" && *client != "web")
        return send_error(res, 400, "The client must be \"desktop\" or \"web\".");
      s.client = *client;
    }
    for (auto [field, max, target] : {std::tuple{"company", 200u, &s.company}, std::tuple{"role", 200u, &s.role},
                                      std::tuple{"job_description", 20000u, &s.job_description},
                                      std::tuple{"instructions", 4000u, &s.instructions}}) {
      auto v = limited_text(*body, field, max, res);
      if (!v) return;
      *target = *v;
    }
    auto cv_id = string_field(*body, "cv_id", res);
    if (!cv_id) return;
    if (!cv_id->empty()) {
      if (!app.store.cv(user->id, *cv_id)) return send_error(res, 404, "This CV does not exist.");
      s.cv_id = *cv_id;
    }
    if (body->contains("auto_answer") && !(*body)["auto_answer"].is_null()) {
      if (!(*body)["auto_answer"].is_boolean()) return send_error(res, 400, "The field auto_answer must be true or false.");
      s.auto_answer = (*body)["auto_answer"].get<bool>();
    }
    s.max_minutes = kSessionMinutes;
    s.created_ms = now_ms();
    app.store.insert_session(s);
    send_json(res, 201, json{{"session", session_json(s, s.created_ms)}});
  });

  server.Get(base + id, [&app](const httplib::Request &req, httplib::Response &res) {
    auto owned = owned_session(app, req, res);
    if (!owned) return;
    const auto &s = owned->second;
    // `since` (the `cursor` of an earlier read) asks for the lines and answers stored after that read only,
    // so a poll of a long interview carries what is new instead of the whole conversation.
    std::int64_t lines_after = 0, answers_after = 0;
    if (req.has_param("since")) {
      auto cursor = parse_cursor(req.get_param_value("since"));
      if (!cursor) return send_error(res, 400, "The parameter since must be a cursor given by an earlier read.");
      std::tie(lines_after, answers_after) = *cursor;
    }
    std::int64_t last_line = 0, last_answer = 0;
    json lines = json::array(), answers = json::array();
    for (const auto &t : app.store.transcripts(s.id, lines_after, &last_line)) lines.push_back(transcript_json(t));
    for (const auto &a : app.store.answers(s.id, answers_after, &last_answer)) answers.push_back(answer_json(a));
    send_json(res, 200,
              json{{"session", session_json(s, now_ms())},
                   {"transcripts", lines},
                   {"answers", answers},
                   {"cursor", std::to_string(last_line) + "." + std::to_string(last_answer)}});
  });

  server.Patch(base + id, [&app](const httplib::Request &req, httplib::Response &res) {
    auto owned = owned_session(app, req, res);
    if (!owned) return;
    auto body = json_body(req, res);
    if (!body) return;
    auto it = body->find("auto_answer");
    if (it == body->end() || !it->is_boolean())
      return send_error(res, 400, "The field auto_answer must be true or false.");
    app.store.set_auto_answer(owned->second.id, it->get<bool>());
    app.events.changed(owned->second.id);
    auto updated = app.store.session(owned->first.id, owned->second.id);
    send_json(res, 200, json{{"session", session_json(*updated, now_ms())}});
  });

  // Deletes a session and everything said and answered in it, open or ended.
  server.Delete(base + id, [&app](const httplib::Request &req, httplib::Response &res) {
    auto owned = owned_session(app, req, res);
    if (!owned) return;
    if (!app.store.delete_session(owned->first.id, owned->second.id))
      return send_error(res, 404, "This session does not exist.");
    send_json(res, 200, json{{"message", "Session deleted."}});
  });

  server.Post(base + id + "/extend", [&app](const httplib::Request &req, httplib::Response &res) {
    auto owned = owned_session(app, req, res);
    if (!owned) return;
    if (!req.body.empty() && !json_body(req, res)) return;
    const auto &s = owned->second;
    if (s.closed_ms) return send_error(res, 409, "This session has ended.");
    if (!app.store.extend_session(s.id, kExtensionMinutes, now_ms()))
      return send_error(res, 409, "The session can be extended in its last 10 minutes.");
    app.events.changed(s.id);
    auto updated = app.store.session(owned->first.id, s.id);
    send_json(res, 200, json{{"session", session_json(*updated, now_ms())}});
  });

  server.Post(base + id + "/close", [&app](const httplib::Request &req, httplib::Response &res) {
    auto owned = owned_session(app, req, res);
    if (!owned) return;
    const auto &s = owned->second;
    if (!s.closed_ms) {
      // Answers still being written stop first: the summary reads what they hold.
      app.answers.stop_session(s.id, AnswerJobs::kSessionEnded);
      auto lines = app.store.transcripts(s.id);
      auto answers = app.store.answers(s.id);
      auto summary = app.writer.summary(s, lines, answers, answer_context(app, s));
      // A close that raced this one and won keeps its summary.
      app.store.close_session(s.id, now_ms(), summary.text);
      app.events.changed(s.id);  // its event streams send the closed session and end
    }
    auto closed = app.store.session(owned->first.id, s.id);
    send_json(res, 200, json{{"message", "Session finalized."}, {"session", session_json(*closed, now_ms())}});
  });

  server.Post(base + id + "/transcript", [&app](const httplib::Request &req, httplib::Response &res) {
    auto owned = owned_session(app, req, res);
    if (!owned) return;
    auto body = json_body(req, res);
    if (!body) return;
    auto speaker = string_field(*body, "speaker", res, "interviewer");
    if (!speaker) return;
    if (*speaker != "interviewer" && *speaker != "user")
      return send_error(res, 400, "The speaker must be \"interviewer\" or \"user\".");
    auto text = limited_text(*body, "text", kMaxLineCharacters, res);
    if (!text) return;
    if (text->empty()) return send_error(res, 400, "The text is empty.");
    auto intent = string_field(*body, "answer", res, "auto");
    if (!intent) return;
    if (*intent != "auto" && *intent != "now") return send_error(res, 400, "The answer must be \"auto\" or \"now\".");
    const auto &s = owned->second;
    std::int64_t now = now_ms();
    if (!s.is_open(now)) return send_error(res, 409, "This session has ended.");

    // Only the interviewer's lines count as interview questions; the user's own questions are not answered.
    // A misheard question may not read as one ("what's your notice pier it" does, "how do you prevent
    // pressure all sirs" may not): the line as it was meant counts as well.
    bool asks = false;
    if (*speaker == "interviewer") {
      asks = looks_like_question(*text);
      if (!asks && s.mode != "coding") asks = asks_as_heard(*text, meant_question(*text, answer_context(app, s)));
    }
    TranscriptRow line{crypto::new_id(), s.id, *speaker, *text, asks, now};
    app.store.insert_transcript(line);
    app.events.changed(s.id);
    json out{{"transcript", transcript_json(line)}};
    bool answer_it = *intent == "now" || (s.auto_answer && line.is_question);
    if (answer_it) {
      // The line is stored either way; a failed answer is reported beside it, not instead of it.
      try {
        out["answer"] = answer_json(write_answer(app, s, line.message, line.id));
      } catch (const std::exception &e) {
        log::warn(std::string("answer for a transcript line failed: ") + e.what());
        out["error"] = "The answer could not be written. Try answering the line again.";
      }
    }
    send_json(res, 201, out);
  });

  server.Post(base + id + "/answer", [&app](const httplib::Request &req, httplib::Response &res) {
    auto owned = owned_session(app, req, res);
    if (!owned) return;
    auto body = json_body(req, res);
    if (!body) return;
    auto it = body->find("transcript_id");
    if (it == body->end() || !(it->is_string() || it->is_number_integer()))
      return send_error(res, 400, "The field transcript_id is required.");
    std::string line_id = it->is_string() ? it->get<std::string>() : std::to_string(it->get<long long>());
    const auto &s = owned->second;
    auto line = app.store.transcript(s.id, line_id);
    if (!line) return send_error(res, 404, "This transcript line does not exist.");
    if (!s.is_open(now_ms())) return send_error(res, 409, "This session has ended.");
    send_json(res, 201, json{{"answer", answer_json(write_answer(app, s, line->message, line->id))}});
  });

  // The session's event stream (text/event-stream): its new lines, its answers as they are written,
  // and the session when it changes, from the read cursor given by `cursor` or Last-Event-ID.
  server.Get(base + id + "/events", [&app](const httplib::Request &req, httplib::Response &res) {
    auto owned = owned_session(app, req, res);
    if (!owned) return;
    const auto &[user, s] = *owned;
    std::pair<std::int64_t, std::int64_t> cursor{0, 0};
    std::string given = req.get_header_value("Last-Event-ID");
    if (given.empty()) given = req.get_param_value("cursor");
    if (!given.empty()) {
      auto parsed = parse_cursor(given);
      if (!parsed) return send_error(res, 400, "The cursor must be one given by an earlier read.");
      cursor = *parsed;
    }
    if (!s.is_open(now_ms())) return send_error(res, 409, "This session has ended.");
    if (!app.events.admit(user.id)) {
      res.set_header("Retry-After", "30");
      return send_error(res, 503, "Too many open event streams. The page reads the session by polling.");
    }
    auto stream = std::make_shared<EventStream>(app, user.id, s.id, bearer_token(req), cursor);
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Accel-Buffering", "no");  // a proxy in front must pass events on as they come
    res.set_chunked_content_provider(
        "text/event-stream", [stream](size_t, httplib::DataSink &sink) { return stream->step(sink); },
        [&app, user_id = user.id](bool) { app.events.leave(user_id); });
  });
}

}  // namespace tv
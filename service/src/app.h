#pragma once
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <variant>
#include <nlohmann/json.hpp>

#include "answer_engine.h"
#include "answer_jobs.h"
#include "config.h"
#include "db.h"
#include "document_reader.h"
#include "hearing/senses.h"
#include "login_throttle.h"
#include "session_events.h"
#include "store.h"
#include "store/database.h"

namespace tv {

// What every route handler shares for the life of the process.
struct App {
  explicit App(Config cfg)
      : config(std::move(cfg)),
        database(open_database(config.database, config.data_dir)),
        store(*database),
        writer(config.chat),
        reports_dir(config.data_dir / "reports"),
        senses(config.speech),
        documents(std::filesystem::read_symlink("/proc/self/exe"), config.documents),
        events(config.max_streams, config.max_streams_per_user),
        answers(store, events, writer) {}

  Config config;
  std::unique_ptr<Database> database;
  Store store;
  AnswerWriter writer;
  std::filesystem::path reports_dir;
  Senses senses;  // speech recognition and OCR, on their own small work queue
  DocumentReader documents;  // uploaded files, read in a bounded process of their own
  LoginThrottle login_throttle;  // password checks of the API and of the website's form
  SessionEvents events;          // wakes the event streams of a session when it changes
  AnswerJobs answers;            // answers the chat endpoint writes while they are read; ends first
  std::atomic<bool> draining{false};  // stopping soon: /healthz says so, requests are still served
};

// Answers 429 with Retry-After and gives false when password attempts for this account or from this
// address must wait; `refuse` writes the answer in the caller's own format.
bool login_may_proceed(App &app, const std::string &email, const httplib::Request &req,
                       const std::function<void(const std::string &detail)> &refuse, httplib::Response &res);

// Route registration, one function per area. The static page is the catch-all and goes last.
void register_auth_routes(httplib::Server &server, App &app);
void register_session_routes(httplib::Server &server, App &app);
void register_library_routes(httplib::Server &server, App &app);
void register_report_routes(httplib::Server &server, App &app);
void register_website_routes(httplib::Server &server, App &app);
void register_hearing_routes(httplib::Server &server, App &app);
void register_static_routes(httplib::Server &server, App &app);

// The name kept for an uploaded file: its last path component without control characters.
std::string clean_filename(std::string_view name);

// The most CVs an account keeps.
constexpr int kMaxCvs = 20;

// A CV that was stored, with what was read from its file (pages: a PDF's page count, else 0).
struct CvAdded {
  CvRow cv;
  int pages = 0;
  std::size_t words = 0;
};
// Why a CV was not stored: an HTTP status and a sentence for the user.
struct CvRefused {
  int status;
  std::string detail;
};

// Stores a CV from an uploaded file: size and count limits, the file's text (refused when none can be
// read), the title (the file's name without its extension when empty). The first CV is always the main.
std::variant<CvAdded, CvRefused> add_cv_from_file(App &app, const std::string &user_id, std::string_view content,
                                                  std::string_view filename, std::string title, bool primary);
// The same from text already read, such as a stored document's.
std::variant<CvAdded, CvRefused> add_cv_from_text(App &app, const std::string &user_id, const std::string &text,
                                                  const std::string &filename, std::string title, bool primary);

// A CV as the API lists it.
nlohmann::json cv_json(const CvRow &cv);

// An answer as the API returns it.
nlohmann::json answer_json(const AnswerRow &answer);

// Builds the answer context of a session: its fields, its CV (or the primary one) and the documents.
AnswerContext answer_context(App &app, const SessionRow &session);

}  // namespace tv

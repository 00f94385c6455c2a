// The user's CVs and documents.
#include "app.h"

#include <filesystem>

#include "cv_reader.h"
#include "doc_text.h"
#include "rejoin_lines.h"
#include "http_util.h"
#include "text_util.h"

namespace tv {

namespace {
// 10 * 1024 * 1024 = 10485760 bytes, which the messages call 10 MB.
constexpr std::size_t kMaxDocumentBytes = 10 * 1024 * 1024;
// The store receives this cap with the insert and refuses the write at it.
constexpr int kMaxDocuments = 20;

json document_json(const DocumentRow &d) {
  return json{{"id", d.id},
              {"filename", d.filename},
              {"created_at", iso_time(d.created_ms)},
              {"characters", d.characters},
              {"looks_like_cv", looks_like_cv(d.content)}};
}

json cv_added_json(const CvAdded &added) {
  json out = cv_json(added.cv);
  out["pages"] = added.pages;
  out["words"] = added.words;
  return out;
}

// A refusal carries its own status and detail; a success always answers 201.
void send_cv_outcome(httplib::Response &res, const std::variant<CvAdded, CvRefused> &outcome) {
  if (const auto *refused = std::get_if<CvRefused>(&outcome)) return send_error(res, refused->status, refused->detail);
  send_json(res, 201, cv_added_json(std::get<CvAdded>(outcome)));
}

// A form field or JSON member that says yes.
bool says_yes(std::string_view value) { return value == "1" || value == "true" || value == "on"; }

// An absent parameter gives the fallback and leaves ok untouched. ok is only ever set to false, so
// one flag collects the result for several parameters.
int int_param(const httplib::Request &req, const char *name, int fallback, int lo, int hi, bool &ok) {
  if (!req.has_param(name)) return fallback;
  try {
    std::size_t used = 0;
    std::string text = req.get_param_value(name);
    int v = std::stoi(text, &used);
    // Every character must be used by stoi, so "5x" is refused. stoi skips leading whitespace, so
    // " 5" is accepted.
    if (used != text.size()) throw std::invalid_argument(name);
    // Values in int range are clamped rather than refused: page_size 500 becomes 100, and page 0
    // becomes 1. A value beyond int makes stoi throw, which lands in the catch.
    return std::clamp(v, lo, hi);
  } catch (...) {
    ok = false;
    return fallback;
  }
}
}  // namespace

// The name shown for an uploaded file: its last path component, without control characters.
std::string clean_filename(std::string_view name) {
  // Both separators count: "C:\docs\cv.pdf" gives "cv.pdf".
  auto slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::string out;
  for (unsigned char c : name)
    if (c >= 0x20 && c != 0x7F) out.push_back(static_cast<char>(c));
  out = trim(valid_utf8(out));
  // The 200 cap is in bytes, so the cut can fall inside a multi-byte character; valid_utf8 is run
  // again on the cut result.
  if (out.size() > 200) out.resize(200);
  out = valid_utf8(out);
  // A name that ends up empty becomes "document.txt".
  return out.empty() ? "document.txt" : out;
}

namespace {
constexpr const char *kCvCapReached = "You have 20 CVs, the most Torvel keeps. Delete one to add another.";
}  // namespace

json cv_json(const CvRow &cv) {
  // The character count is worked out from the content here, while documents carry a count stored
  // with them.
  return json{{"id", cv.id},
              {"title", cv.title},
              {"filename", cv.filename},
              {"is_primary", cv.is_primary},
              {"characters", utf8_length(cv.content)},
              {"created_at", iso_time(cv.created_ms)}};
}

std::variant<CvAdded, CvRefused> add_cv_from_text(App &app, const std::string &user_id, const std::string &text,
                                                  const std::string &filename, std::string title, bool primary) {
  if (text.empty()) return CvRefused{422, "No text could be read from this file."};
  title = trim(valid_utf8(title));
  // The limit is measured with utf8_length, but the cut is at 200 bytes. A long title of
  // multi-byte characters therefore keeps fewer than 200 characters.
  if (utf8_length(title) > 200) title = valid_utf8(title.substr(0, 200));
  // The title falls back to the file name without extension ("my cv.pdf" gives "my cv"), and then
  // to "CV".
  if (title.empty()) title = std::filesystem::path(filename).stem().string();
  if (title.empty()) title = "CV";
  // The cap and the first CV's mark are decided in the write itself: uploads of one account that run at
  // the same time (the website's form beside the app) cannot pass them.
  auto id = app.store.insert_cv(user_id, title, filename, text, primary, kMaxCvs);
  // No id means the store refused the write because the cap was reached.
  if (!id) return CvRefused{409, kCvCapReached};
  // The row is read back from the store; if it cannot be found the answer is 500.
  auto row = app.store.cv(user_id, *id);
  if (!row) return CvRefused{500, "The CV could not be stored."};
  // pages is 0 here; add_cv_from_file replaces it with the count from reading the file.
  return CvAdded{*row, 0, words(text).size()};
}

std::variant<CvAdded, CvRefused> add_cv_from_file(App &app, const std::string &user_id, std::string_view content,
                                                  std::string_view filename, std::string title, bool primary) {
  // Empty and oversized files are refused before the file is read.
  if (content.empty()) return CvRefused{400, "Choose a file to add."};
  if (content.size() > kMaxDocumentBytes) return CvRefused{413, "The file is larger than 10 MB."};
  // Refused before the file is read when the cap is reached already; the write checks it again.
  if (app.store.count_cvs(user_id) >= kMaxCvs) return CvRefused{409, kCvCapReached};
  int pages = 0;
  // read fills pages and either returns the text or an ExtractFailure, whose status and detail are
  // passed on as they are.
  auto extracted = app.documents.read(content, filename, &pages);
  if (auto *failure = std::get_if<ExtractFailure>(&extracted)) return CvRefused{failure->status, failure->detail};
  // read is given the raw file name, while the stored CV gets the cleaned one.
  auto outcome = add_cv_from_text(app, user_id, stored_document_text(content, std::move(std::get<std::string>(extracted))),
                                  clean_filename(filename), std::move(title), primary);
  if (auto *added = std::get_if<CvAdded>(&outcome)) added->pages = pages;
  return outcome;
}

void register_library_routes(httplib::Server &server, App &app) {
  server.Get("/api/v1/cvs", [&app](const httplib::Request &req, httplib::Response &res) {
    auto user = require_user(app.store, req, res);
    if (!user) return;
    bool ok = true;
    // page runs from 1 to 1000000 and page_size from 1 to 100, so the offset (page - 1) *
    // page_size is at most 99999900 and fits in an int.
    int page = int_param(req, "page", 1, 1, 1000000, ok);
    int page_size = int_param(req, "page_size", 50, 1, 100, ok);
    if (!ok) return send_error(res, 400, "page and page_size must be numbers.");
    json items = json::array();
    // The total is counted separately from the page, so it covers all of the user's CVs.
    for (const auto &cv : app.store.list_cvs(user->id, (page - 1) * page_size, page_size)) items.push_back(cv_json(cv));
    // "can_upload" tells clients that CVs may be added through this API, not only on the website.
    send_json(res, 200,
              json{{"items", items},
                   {"total", app.store.count_cvs(user->id)},
                   {"page", page},
                   {"page_size", page_size},
                   {"can_upload", true}});
  });

  // A CV from a file: multipart "file", with the optional "title" and "primary" ("1" makes it the main CV).
  server.Post("/api/v1/cvs", [&app](const httplib::Request &req, httplib::Response &res) {
    auto user = require_user(app.store, req, res);
    if (!user) return;
    if (!req.is_multipart_form_data()) return send_error(res, 400, "Send the file as multipart form data.");
    if (!req.has_file("file")) return send_error(res, 400, "No file uploaded.");
    // Text fields are read from the multipart parts. A missing part gives an empty string, so the
    // title falls back to the file name and primary is false.
    auto field = [&](const char *name) { return req.has_file(name) ? req.get_file_value(name).content : std::string(); };
    const auto file = req.get_file_value("file");
    send_cv_outcome(res, add_cv_from_file(app, user->id, file.content, file.filename, field("title"),
                                          says_yes(field("primary"))));
  });

  const std::string base = "/api/v1/torvel/console/documents";

  server.Get(base, [&app](const httplib::Request &req, httplib::Response &res) {
    auto user = require_user(app.store, req, res);
    if (!user) return;
    json list = json::array();
    for (const auto &d : app.store.list_documents(user->id)) list.push_back(document_json(d));
    send_json(res, 200, json{{"documents", list}});
  });

  server.Post(base, [&app](const httplib::Request &req, httplib::Response &res) {
    auto user = require_user(app.store, req, res);
    if (!user) return;
    if (!req.is_multipart_form_data()) return send_error(res, 400, "Send the file as multipart form data.");
    if (!req.has_file("file")) return send_error(res, 400, "No file uploaded.");
    auto file = req.get_file_value("file");
    // An empty file is not refused here; it fails later as text that cannot be read (422).
    if (file.content.size() > kMaxDocumentBytes) return send_error(res, 413, "The file is larger than 10 MB.");
    std::string filename = clean_filename(file.filename);
    auto extracted = app.documents.read(file.content, filename);
    if (auto *failure = std::get_if<ExtractFailure>(&extracted)) return send_error(res, failure->status, failure->detail);
    std::string text = stored_document_text(file.content, std::move(std::get<std::string>(extracted)));
    if (text.empty()) return send_error(res, 422, "No text could be read from this file.");
    // The character count is stored with the row, and document_json reports this stored count.
    auto doc = app.store.insert_document(user->id, filename, text, static_cast<std::int64_t>(utf8_length(text)),
                                         kMaxDocuments);
    // An empty result means the 20-document cap was reached in the write.
    if (!doc) return send_error(res, 409, "You have 20 documents, the most Torvel keeps. Remove one to add another.");
    send_json(res, 201, document_json(*doc));
  });

  // Makes a CV of a stored document's text; the document stays. JSON body: optional "title" and "primary".
  server.Post(base + "/([^/]+)/cv", [&app](const httplib::Request &req, httplib::Response &res) {
    auto user = require_user(app.store, req, res);
    if (!user) return;
    json body = json::object();
    // An empty body is allowed and leaves both title and primary at their defaults.
    if (!req.body.empty()) {
      auto given = json_body(req, res);
      if (!given) return;
      body = std::move(*given);
    }
    const std::string id = req.matches[1];
    std::optional<DocumentRow> document;
    // The document is looked up only in the user's own list, so another user's document id answers
    // 404.
    for (auto &d : app.store.list_documents(user->id))
      if (d.id == id) document = std::move(d);
    if (!document) return send_error(res, 404, "This document does not exist.");
    // A title that is not a string is ignored rather than refused. primary must be a JSON boolean;
    // "1" or "true" as strings count as no.
    std::string title = body.contains("title") && body["title"].is_string() ? body["title"].get<std::string>() : "";
    bool primary = body.contains("primary") && body["primary"].is_boolean() && body["primary"].get<bool>();
    send_cv_outcome(res, add_cv_from_text(app, user->id, document->content, document->filename, title, primary));
  });

  server.Delete(base + "/([^/]+)", [&app](const httplib::Request &req, httplib::Response &res) {
    auto user = require_user(app.store, req, res);
    if (!user) return;
    // The delete is scoped to the user, so an id that is not theirs answers the same 404 as an
    // unknown one.
    if (!app.store.delete_document(user->id, req.matches[1])) return send_error(res, 404, "This document does not exist.");
    send_json(res, 200, json{{"message", "Document deleted."}});
  });
}

}  // namespace tv

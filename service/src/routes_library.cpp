// The user's CVs and documents.
#include "app.h"
#include "doc_text.h"
#include "rejoin_lines.h"
#include "http_util.h"
#include "text_util.h"

namespace tv {

namespace {
constexpr std::size_t kMaxDocumentBytes = 10 * 1024 * 1024;
constexpr int kMaxDocuments = 20;

json document_json(const DocumentRow &d) {
  return json{{"id", d.id}, {"filename", d.filename}, {"created_at", iso_time(d.created_ms)}, {"characters", d.characters}};
}

int int_param(const httplib::Request &req, const char *name, int fallback, int lo, int hi, bool &ok) {
  if (!req.has_param(name)) return fallback;
  try {
    std::size_t used = 0;
    std::string text = req.get_param_value(name);
    int v = std::stoi(text, &used);
    if (used != text.size()) throw std::invalid_argument(name);
    return std::clamp(v, lo, hi);
  } catch (...) {
    ok = false;
    return fallback;
  }
}
}  // namespace

// The name shown for an uploaded file: its last path component, without control characters.
std::string clean_filename(std::string_view name) {
  auto slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::string out;
  for (unsigned char c : name)
    if (c >= 0x20 && c != 0x7F) out.push_back(static_cast<char>(c));
  out = trim(valid_utf8(out));
  if (out.size() > 200) out.resize(200);
  out = valid_utf8(out);
  return out.empty() ? "document.txt" : out;
}

void register_library_routes(httplib::Server &server, App &app) {
  server.Get("/api/v1/cvs", [&app](const httplib::Request &req, httplib::Response &res) {
    auto user = require_user(app.store, req, res);
    if (!user) return;
    bool ok = true;
    int page = int_param(req, "page", 1, 1, 1000000, ok);
    int page_size = int_param(req, "page_size", 50, 1, 100, ok);
    if (!ok) return send_error(res, 400, "page and page_size must be numbers.");
    json items = json::array();
    for (const auto &cv : app.store.list_cvs(user->id, (page - 1) * page_size, page_size))
      items.push_back(json{{"id", cv.id},
                           {"title", cv.title},
                           {"filename", cv.filename},
                           {"is_primary", cv.is_primary},
                           {"characters", utf8_length(cv.content)},
                           {"created_at", iso_time(cv.created_ms)}});
    send_json(res, 200,
              json{{"items", items}, {"total", app.store.count_cvs(user->id)}, {"page", page}, {"page_size", page_size}});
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
    if (file.content.size() > kMaxDocumentBytes) return send_error(res, 413, "The file is larger than 10 MB.");
    std::string filename = clean_filename(file.filename);
    auto extracted = app.documents.read(file.content, filename);
    if (auto *failure = std::get_if<ExtractFailure>(&extracted)) return send_error(res, failure->status, failure->detail);
    std::string text = stored_document_text(file.content, std::move(std::get<std::string>(extracted)));
    if (text.empty()) return send_error(res, 422, "No text could be read from this file.");
    auto doc = app.store.insert_document(user->id, filename, text, static_cast<std::int64_t>(utf8_length(text)),
                                         kMaxDocuments);
    if (!doc) return send_error(res, 409, "You have 20 documents, the most Torvel keeps. Remove one to add another.");
    send_json(res, 201, document_json(*doc));
  });

  server.Delete(base + "/([^/]+)", [&app](const httplib::Request &req, httplib::Response &res) {
    auto user = require_user(app.store, req, res);
    if (!user) return;
    if (!app.store.delete_document(user->id, req.matches[1])) return send_error(res, 404, "This document does not exist.");
    send_json(res, 200, json{{"message", "Document deleted."}});
  });
}

}  // namespace tv

// Problem reports sent from the page, with an optional screenshot kept as a file.
#include <cerrno>
#include <cstring>

#include "data_dir.h"

#include "app.h"
#include "crypto.h"
#include "http_util.h"
#include "log.h"
#include "text_util.h"

namespace tv {

namespace {
// Screenshots larger than this are refused with 413 before their type is checked.
constexpr std::size_t kMaxScreenshotBytes = 8 * 1024 * 1024;
constexpr std::size_t kMaxDescription = 5000;

// An absent part gives an empty string. Text over the limit is cut with substr and run through
// valid_utf8 again, because the cut can fall inside a multibyte character.
std::string field(const httplib::Request &req, const char *name, std::size_t max) {
  if (!req.has_file(name)) return {};
  std::string v = trim(valid_utf8(req.get_file_value(name).content));
  if (utf8_length(v) > max) v = valid_utf8(v.substr(0, max));
  return v;
}
}  // namespace

void register_report_routes(httplib::Server &server, App &app) {
  server.Post("/api/v1/torvel/bug-report", [&app](const httplib::Request &req, httplib::Response &res) {
    // require_user writes its own error response when no user is signed in, so the handler just
    // returns.
    auto user = require_user(app.store, req, res);
    if (!user) return;
    if (!req.is_multipart_form_data()) return send_error(res, 400, "Send the report as multipart form data.");
    // A missing description becomes empty and is refused by the three-character minimum below.
    std::string description = req.has_file("description") ? trim(valid_utf8(req.get_file_value("description").content)) : "";
    if (utf8_length(description) < 3) return send_error(res, 400, "Describe the problem first.");
    if (utf8_length(description) > kMaxDescription)
      return send_error(res, 400, "The description can be up to 5000 characters.");

    BugReportRow row;
    // The same id later names the screenshot file, so each report's picture has its own file name.
    row.id = crypto::new_id();
    row.user_id = user->id;
    row.description = description;
    row.app_name = field(req, "app_name", 100);
    row.system = field(req, "system", 500);
    row.page = field(req, "page", 200);
    row.created_ms = now_ms();

    if (req.has_file("screenshot")) {
      const auto shot = req.get_file_value("screenshot");
      if (shot.content.size() > kMaxScreenshotBytes) return send_error(res, 413, "The screenshot can be up to 8 MB.");
      std::string_view bytes = shot.content;
      std::string ext;
      // The type comes from the leading bytes only, not from the client's file name or content
      // type. WebP also needs "WEBP" at offset 8, so it needs more than 12 bytes.
      if (bytes.starts_with("\x89PNG\r\n\x1A\n")) ext = ".png";
      else if (bytes.starts_with("\xFF\xD8\xFF")) ext = ".jpg";
      else if (bytes.starts_with("GIF8")) ext = ".gif";
      else if (bytes.starts_with("RIFF") && bytes.size() > 12 && bytes.substr(8, 4) == "WEBP") ext = ".webp";
      else return send_error(res, 400, "The screenshot must be a PNG, JPEG, GIF or WebP picture.");
      // The file name is ours alone; nothing the client sends reaches the path.
      std::string name = row.id + ext;
      auto path = app.reports_dir / name;
      // A nonzero result is an errno value, which is passed to strerror and compared with the
      // disk-full codes.
      if (auto failure = write_private_file(path, shot.content)) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);  // no half-written picture is left behind
        log::warn("cannot write the screenshot " + path.string() + ": " + std::strerror(failure));
        // A full disk or exhausted quota gets its own reply instead of the generic 500.
        if (failure == ENOSPC || failure == EDQUOT) return send_disk_full(res);
        return send_error(res, 500, "The report could not be stored. Please try again.");
      }
      row.screenshot_file = name;
    }
    // The row is stored only after any screenshot is fully on disk, so a failed write leaves no
    // report behind.
    app.store.insert_bug_report(row);
    log::info("problem report " + row.id + " received");
    send_json(res, 201, json{{"id", row.id}, {"message", "Thank you. Your report was received."}});
  });
}

}  // namespace tv

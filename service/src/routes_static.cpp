// The page build, served at the service's own origin so the same page runs in a browser. Paths the
// build does not hold are client-side routes and get /index.html; API paths never do.
#include <fstream>
#include <map>
#include <sstream>

#include "app.h"
#include "http_util.h"

namespace tv {

namespace {
std::string content_type(const std::filesystem::path &file) {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".json", "application/json"}, {".webmanifest", "application/manifest+json"}, {".svg", "image/svg+xml"},
      {".png", "image/png"}, {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".gif", "image/gif"},
      {".webp", "image/webp"}, {".ico", "image/x-icon"}, {".woff2", "font/woff2"}, {".woff", "font/woff"},
      {".ttf", "font/ttf"}, {".txt", "text/plain; charset=utf-8"}, {".vtt", "text/vtt; charset=utf-8"},
      {".mp4", "video/mp4"}, {".webm", "video/webm"}, {".wav", "audio/wav"}, {".map", "application/json"},
      {".wasm", "application/wasm"}};
  auto it = types.find(file.extension().string());
  return it == types.end() ? "application/octet-stream" : it->second;
}

bool read_file(const std::filesystem::path &file, std::string &out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::ostringstream buf;
  buf << in.rdbuf();
  out = buf.str();
  return true;
}

// The file under `root` that a request path names, or nothing when the path tries to leave it.
std::optional<std::filesystem::path> resolve(const std::filesystem::path &root, const std::string &path) {
  if (path.find('\0') != std::string::npos || path.find('\\') != std::string::npos) return std::nullopt;
  std::filesystem::path relative;
  std::stringstream parts(path);
  std::string part;
  while (std::getline(parts, part, '/')) {
    if (part.empty() || part == ".") continue;
    if (part == "..") return std::nullopt;
    relative /= part;
  }
  std::error_code ec;
  auto full = std::filesystem::weakly_canonical(root / relative, ec);
  if (ec) return std::nullopt;
  auto canonical_root = std::filesystem::weakly_canonical(root, ec);
  auto rel = full.lexically_relative(canonical_root);
  if (rel.empty() || rel.native().starts_with("..")) return std::nullopt;
  return full;
}
}  // namespace

void register_static_routes(httplib::Server &server, App &app) {
  server.Get(".*", [&app](const httplib::Request &req, httplib::Response &res) {
    if (req.path == "/api" || req.path.starts_with("/api/")) return send_error(res, 404, "Not found.");
    const auto &root = app.config.web_dir;
    std::error_code ec;
    if (root.empty() || !std::filesystem::is_directory(root, ec)) {
      res.status = 404;
      res.set_content("The page build is not installed beside this service.", "text/plain; charset=utf-8");
      return;
    }
    std::string wanted = req.path == "/" ? "/index.html" : req.path;
    auto file = resolve(root, wanted);
    if (!file) return send_error(res, 404, "Not found.");
    if (!std::filesystem::is_regular_file(*file, ec)) {
      // A missing asset stays missing; anything else is a route of the page.
      if (std::filesystem::path(wanted).has_extension()) {
        res.status = 404;
        res.set_content("Not found.", "text/plain; charset=utf-8");
        return;
      }
      file = root / "index.html";
    }
    std::string body;
    if (!read_file(*file, body)) {
      res.status = 404;
      res.set_content("Not found.", "text/plain; charset=utf-8");
      return;
    }
    bool hashed_asset = wanted.starts_with("/assets/");
    res.set_header("Cache-Control", hashed_asset ? "public, max-age=31536000, immutable" : "no-cache");
    res.set_header("X-Content-Type-Options", "nosniff");
    // The page is never shown inside another site's frame (a frame could lead a user's clicks).
    res.set_header("Content-Security-Policy", "frame-ancestors 'none'");
    res.set_header("X-Frame-Options", "DENY");
    res.set_content(std::move(body), content_type(*file).c_str());
  });
}

}  // namespace tv

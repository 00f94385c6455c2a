/*
 * Serves the compressed page build. lookup maps a request path to a stored file, with fallbacks.
 * decompress expands that file's Brotli data. content_type_for picks the response type from the
 * path's extension. Returned pointers point into files_ and stay valid while the document is not
 * replaced.
 */
#include "stored_document.h"

#include <array>
#include <utility>

#include <brotli/decode.h>

namespace torvel {

// A linear scan; with duplicate paths, the first one stored wins.
const StoredFile* StoredDocument::find_exact(std::string_view path) const {
  for (const auto& f : files_) {
    if (f.path == path) return &f;
  }
  return nullptr;
}

const StoredFile* StoredDocument::lookup(std::string_view request_path) const {
  std::string path(request_path.substr(0, request_path.find_first_of("?#")));
  // Example: "/" tries "/", "/.html" and "//index.html", then falls back to "/index.html".
  // "about?x=1" becomes "/about".
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  for (const std::string& candidate : {path, path + ".html", path + "/index.html"}) {
    if (const auto* f = find_exact(candidate)) return f;
  }
  return find_exact("/index.html");
}

std::optional<std::string> decompress(const StoredFile& file) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::string out;
  size_t available_in = file.compressed.size();
  const uint8_t* next_in = file.compressed.data();
  std::array<uint8_t, 65536> buffer{};
  BrotliDecoderResult result;
  // Decodes in 64 KiB chunks, appending each one. Input that ends early stops with
  // NEEDS_MORE_INPUT, and any result other than SUCCESS yields none.
  do {
    size_t available_out = buffer.size();
    uint8_t* next_out = buffer.data();
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
  } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/vnd.microsoft.icon"},
      {".webp", "image/webp"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain"},
      {".vtt", "text/vtt"},
      {".mp4", "video/mp4"},
      {".webm", "video/webm"},
      {".wasm", "application/wasm"},
  };
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  // The dot must follow the last slash, so "/v1.2/app" has no extension. Matching is case
  // sensitive, so ".PNG" falls to the default type.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    auto ext = path.substr(dot);
    for (const auto& [e, type] : kTypes) {
      if (e == ext) return type;
    }
  }
  return "application/octet-stream";
}

}  // namespace torvel

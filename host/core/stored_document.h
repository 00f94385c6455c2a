#pragma once
// The page build, stored in the program Brotli-compressed and looked up by request path.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torvel {

struct StoredFile {
  std::string_view path;        // "/index.html", "/assets/index-1a2b.js", ...
  std::span<const uint8_t> compressed;
};

class StoredDocument {
 public:
  StoredDocument() = default;
  explicit StoredDocument(std::vector<StoredFile> files) : files_(std::move(files)) {}

  // The file with this path; else the path + ".html"; else the path + "/index.html"; else "/index.html".
  // None when not even "/index.html" is stored. `request_path` may carry a query or fragment.
  const StoredFile* lookup(std::string_view request_path) const;
  const StoredFile* find_exact(std::string_view path) const;
  const std::vector<StoredFile>& files() const { return files_; }

 private:
  std::vector<StoredFile> files_;
};

// Brotli-decompresses a stored file. None when the data is damaged.
std::optional<std::string> decompress(const StoredFile& file);

// The content type served for a path, by its extension.
std::string_view content_type_for(std::string_view path);

}  // namespace torvel

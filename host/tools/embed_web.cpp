// Build tool: compresses every file of the page build with Brotli into one blob and writes the table that
// the program looks paths up in, plus the SHA-256 hash source of the page document's inline script.
//
//   torvel-embed-web <page-build-dir> <output-dir>
//   writes <output-dir>/embedded_document.cpp, embedded_document.bin, embedded_document.S

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <brotli/encode.h>
#include <glib.h>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string brotli(const std::string& data) {
  size_t size = BrotliEncoderMaxCompressedSize(data.size());
  if (size == 0) size = data.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const uint8_t*>(data.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

// The content of the one <script> element without a src attribute, if there is exactly one.
std::string inline_script(const std::string& html, int& count) {
  std::string found;
  count = 0;
  size_t pos = 0;
  while ((pos = html.find("<script", pos)) != std::string::npos) {
    size_t tag_end = html.find('>', pos);
    if (tag_end == std::string::npos) break;
    std::string tag = html.substr(pos, tag_end - pos);
    size_t close = html.find("</script>", tag_end);
    if (close == std::string::npos) break;
    if (tag.find(" src=") == std::string::npos) {
      ++count;
      found = html.substr(tag_end + 1, close - tag_end - 1);
    }
    pos = close;
  }
  return found;
}

std::string sha256_source(const std::string& text) {
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(text.data()), text.size());
  guint8 digest[32];
  gsize len = sizeof digest;
  g_checksum_get_digest(sum, digest, &len);
  g_checksum_free(sum);
  gchar* b64 = g_base64_encode(digest, len);
  std::string out = std::string("sha256-") + b64;
  g_free(b64);
  return out;
}

std::string cpp_string(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: torvel-embed-web <page-build-dir> <output-dir>\n";
    return 2;
  }
  const fs::path root = argv[1];
  const fs::path out_dir = argv[2];
  try {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());

    fs::create_directories(out_dir);
    std::ofstream blob(out_dir / "embedded_document.bin", std::ios::binary);
    std::ostringstream table;
    size_t offset = 0;
    std::string hash;
    bool has_index = false;
    for (const auto& file : files) {
      std::string data = read_file(file);
      std::string packed = brotli(data);
      std::string path = "/" + fs::relative(file, root).generic_string();
      if (path == "/index.html") {
        has_index = true;
        int count = 0;
        std::string script = inline_script(data, count);
        if (count > 1) {
          std::cerr << "torvel-embed-web: index.html has " << count << " inline scripts; the policy allows one\n";
          return 1;
        }
        if (count == 1) hash = sha256_source(script);
      }
      blob.write(packed.data(), static_cast<std::streamsize>(packed.size()));
      table << "      {" << cpp_string(path) << ", {torvel_embedded_document_blob + " << offset << ", " << packed.size()
            << "}},\n";
      offset += packed.size();
    }
    if (!has_index) {
      std::cerr << "torvel-embed-web: " << root << " has no index.html\n";
      return 1;
    }
    blob.close();

    // Assembled for ELF (Linux) and for COFF (the Windows build takes the same files): the sections are
    // named per object format.
    std::ofstream asm_file(out_dir / "embedded_document.S");
    asm_file << "#if defined(_WIN32)\n"
             << "  .section .rdata,\"dr\"\n"
             << "#else\n"
             << "  .section .rodata\n"
             << "#endif\n"
             << "  .global torvel_embedded_document_blob\n"
             << "  .balign 16\n"
             << "torvel_embedded_document_blob:\n"
             << "  .incbin \"" << fs::absolute(out_dir / "embedded_document.bin").string() << "\"\n"
             << "  .byte 0\n"
             << "#if !defined(_WIN32)\n"
             << "  .section .note.GNU-stack,\"\",@progbits\n"
             << "#endif\n";

    std::ofstream cpp(out_dir / "embedded_document.cpp");
    cpp << "// Generated by torvel-embed-web from the page build. Do not edit.\n"
        << "#include \"embedded_document.h\"\n\n"
        << "extern \"C\" const uint8_t torvel_embedded_document_blob[];\n\n"
        << "namespace torvel {\n\n"
        << "StoredDocument embedded_document() {\n"
        << "  return StoredDocument({\n"
        << table.str() << "  });\n}\n\n"
        << "std::string embedded_index_script_hash() { return " << cpp_string(hash) << "; }\n\n"
        << "}  // namespace torvel\n";
    std::cout << "torvel-embed-web: " << files.size() << " files, " << offset << " bytes compressed\n";
  } catch (const std::exception& e) {
    std::cerr << "torvel-embed-web: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

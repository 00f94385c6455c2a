/*
 * Tests StoredDocument, a set of Brotli-compressed files looked up by request path with fallbacks.
 * It also tests decompress, content_type_for by extension, and serve_stored, which turns a request
 * into a body, a content type and, for page documents, a security policy. The fixture packs
 * "content of <path>" for each path so a served body names the file it came from.
 */
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include "app_context.h"
#include "stored_document.h"

namespace torvel {
namespace {

// Compresses with Brotli at quality 5 into a buffer 16 bytes above the encoder's worst case.
// `size` comes back as the real length and trims the vector.
std::vector<uint8_t> pack(const std::string& text) {
  size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  std::vector<uint8_t> out(size);
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

class StoredDocumentTest : public ::testing::Test {
 protected:
  // Holds the compressed bytes for the test's lifetime; DecompressesAndRefusesDamage copies
  // blobs[0] to make damaged data.
  std::vector<std::vector<uint8_t>> blobs;
  StoredDocument make(std::vector<std::string_view> paths) {
    blobs.reserve(paths.size());
    std::vector<StoredFile> files;
    for (auto p : paths) {
      blobs.push_back(pack("content of " + std::string(p)));
      files.push_back({p, blobs.back()});
    }
    return StoredDocument(std::move(files));
  }
};

// The cases show this order: the exact path (query dropped), then the path plus ".html", then the
// path plus "/index.html", else "/index.html". "/guide" has only a picture beneath it, so it falls
// back to the index. Matching is case-sensitive, so "/SW.JS" also falls back.
TEST_F(StoredDocumentTest, LookupFallsBackInOrder) {
  StoredDocument doc = make({"/index.html", "/about.html", "/docs/index.html", "/guide/home.webp", "/sw.js",
                             "/assets/index-1a2b.js"});
  struct Case {
    std::string_view request, served;
  } cases[] = {
      {"/sw.js", "/sw.js"},
      {"/assets/index-1a2b.js", "/assets/index-1a2b.js"},
      {"/about", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/panel/3f2a-77", "/index.html"},
      {"/guide", "/index.html"},  // pictures lie under /guide, but no document
      {"/dashboard?tab=2", "/index.html"},
      {"/sw.js?v=3", "/sw.js"},
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/SW.JS", "/index.html"},
  };
  for (const auto& c : cases) {
    const StoredFile* f = doc.lookup(c.request);
    ASSERT_NE(f, nullptr) << c.request;
    EXPECT_EQ(f->path, c.served) << c.request;
  }
}

// With no "/index.html" there is no fallback: an unknown path gives nullptr, while an exact path
// is still found.
TEST_F(StoredDocumentTest, NothingWithoutIndex) {
  StoredDocument doc = make({"/sw.js"});
  EXPECT_EQ(doc.lookup("/dashboard"), nullptr);
  EXPECT_NE(doc.lookup("/sw.js"), nullptr);
}

// Cutting the stream to half its length makes decompress return nothing instead of partial text.
TEST_F(StoredDocumentTest, DecompressesAndRefusesDamage) {
  StoredDocument doc = make({"/index.html"});
  auto text = decompress(*doc.lookup("/index.html"));
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "content of /index.html");

  std::vector<uint8_t> damaged = blobs[0];
  damaged.resize(damaged.size() / 2);
  EXPECT_FALSE(decompress({"/index.html", damaged}).has_value());
}

// A dot in a directory name, as in "/v1.2/README", does not count as an extension; the file gets
// the generic binary type.
TEST(ContentType, ByExtension) {
  EXPECT_EQ(content_type_for("/index.html"), "text/html");
  EXPECT_EQ(content_type_for("/assets/index-1a2b.js"), "text/javascript");
  EXPECT_EQ(content_type_for("/assets/index-1a2b.css"), "text/css");
  EXPECT_EQ(content_type_for("/manifest.json"), "application/json");
  EXPECT_EQ(content_type_for("/torvel.svg"), "image/svg+xml");
  EXPECT_EQ(content_type_for("/guide/home.webp"), "image/webp");
  EXPECT_EQ(content_type_for("/favicon.ico"), "image/vnd.microsoft.icon");
  EXPECT_EQ(content_type_for("/v1.2/README"), "application/octet-stream");
}

// What a web view is given for a request of the program's own document: the page documents with their
// policy (the index with its inline script's hash), other files without one, nothing for damaged data.
TEST_F(StoredDocumentTest, ServedFilesCarryTheirTypeAndThePagesPolicy) {
  AppContext app;
  app.origins = {"http://localhost:8710", "http://localhost:8710"};
  app.index_script_hash = "sha256-abc=";
  app.document = make({"/index.html", "/assets/index-1a2b.js", "/about.html"});
  // Bytes that decompress fails on, so serve_stored returns nothing for this file.
  const std::vector<uint8_t> damaged = {0x1b, 0xff, 0xff, 0xff};
  // The files are copied out, the broken one is appended, and the document is rebuilt from the
  // longer list.
  std::vector<StoredFile> files = app.document.files();
  files.push_back({"/broken.css", damaged});
  app.document = StoredDocument(files);

  // The query is ignored and the panel path falls back to the index, which carries the policy with
  // the hash.
  auto index = serve_stored(app, "/panel/3f2a-77?x=1");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->content_type, "text/html");
  EXPECT_EQ(index->body, "content of /index.html");
  ASSERT_TRUE(index->policy);
  EXPECT_NE(index->policy->find("script-src 'self' 'sha256-abc='"), std::string::npos);

  // "/about" resolves to "/about.html", which gets a policy but without the index's hash.
  auto about = serve_stored(app, "/about");
  ASSERT_TRUE(about && about->policy);
  EXPECT_EQ(about->policy->find("sha256-abc="), std::string::npos);

  auto script = serve_stored(app, "/assets/index-1a2b.js");
  ASSERT_TRUE(script);
  EXPECT_EQ(script->content_type, "text/javascript");
  // A script file gets its type but no policy.
  EXPECT_FALSE(script->policy);

  EXPECT_FALSE(serve_stored(app, "/broken.css"));
}

}  // namespace
}  // namespace torvel

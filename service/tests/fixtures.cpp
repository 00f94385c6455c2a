/*
 * Builds small test files in memory. DOCX packages are written with libzip to a temporary file,
 * then read back. PDFs are made by handing numbered object strings to assemble_pdf, which works
 * out byte offsets for the cross-reference table. Each PDF builder lays out its object numbers by
 * hand, so every "N 0 R" reference depends on the order in which objects are pushed. The stress
 * builders use zlib compression or repetition to make files that are small but costly to read.
 */
#include "fixtures.h"

#include <zip.h>
#include <zlib.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace tvtest {

std::string make_docx(const std::string &p1, const std::string &p2) {
  // p1 and p2 are inserted as given, so any markup in them becomes part of the XML. Beside them
  // the document holds a deleted-text run, a space-preserving run, a tab and the word "end".
  return make_docx_from_xml(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/"
      "wordprocessingml/2006/main\"><w:body><w:p><w:r><w:t>" +
      p1 + "</w:t></w:r><w:r><w:delText>REMOVED</w:delText></w:r></w:p><w:p><w:r><w:t xml:space=\"preserve\">" + p2 +
      "</w:t><w:tab/><w:t>end</w:t></w:r></w:p></w:body></w:document>");
}

std::string make_docx_from_xml(const std::string &doc) {
  // The name depends only on the process id, and the file is removed once it has been read back.
  auto path = std::filesystem::temp_directory_path() / ("tv-fixture-" + std::to_string(::getpid()) + ".docx");
  int err = 0;
  zip_t *z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) throw std::runtime_error("zip_open failed");
  // zip_source_buffer with a zero free flag does not take ownership, and libzip reads the buffers
  // at zip_close. Both this static string and the caller's doc must therefore stay alive until
  // then.
  static std::string types =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
      "content-types\"><Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>";
  auto add = [&](const char *name, const std::string &content) {
    zip_source_t *src = zip_source_buffer(z, content.data(), content.size(), 0);
    // ZIP_FL_OVERWRITE replaces an entry that already has the same name instead of adding a second
    // one.
    zip_file_add(z, name, src, ZIP_FL_OVERWRITE);
  };
  add("[Content_Types].xml", types);
  add("word/document.xml", doc);
  zip_close(z);
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::filesystem::remove(path);
  return s.str();
}

std::string assemble_pdf(const std::vector<std::string> &objects) {
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // The offset is taken before "N 0 obj" is written, so each cross-reference entry points at the
    // object header. The first object sits at 9, the length of "%PDF-1.4\n". Object i gets number
    // i+1.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  std::size_t xref = pdf.size();
  // Entry 0 is the head of the free list and counts toward the size, so three objects give "0 4".
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (auto off : offsets) {
    char line[32];
    // Each entry must be exactly 20 bytes: a 10-digit offset, a 5-digit generation, "n", spaces
    // and a newline.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    pdf += line;
  }
  // startxref holds the offset of the "xref" keyword recorded before the table was written.
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

std::string make_pdf(const std::string &line) { return make_pdf_pages({line}); }

std::string make_pdf_pages(const std::vector<std::string> &lines) {
  // Objects: 1 catalog, 2 page tree, 3 font, then a page and its content stream for each line.
  std::string kids;
  // Page i is object 4+2i and its content stream is 5+2i, so two lines give "4 0 R 6 0 R ".
  for (std::size_t i = 0; i < lines.size(); ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(lines.size()) + " >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string stream = "BT /F1 18 Tf 72 720 Td (" + lines[i] + ") Tj ET";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(5 + 2 * i) +
                      " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
    // Length counts only the stream bytes, not the newlines that surround them.
    objects.push_back("<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream");
  }
  return assemble_pdf(objects);
}

std::string pdf_with_many_operators(std::size_t operators) {
  std::string content = "BT /F1 1 Tf\n";
  // Each operator line is 14 bytes. The 16 extra bytes cover "BT /F1 1 Tf\n" and "ET".
  content.reserve(operators * 14 + 16);
  // Each glyph a little further on, so no reader can merge them as one overprinted letter.
  for (std::size_t i = 0; i < operators; ++i) content += "(a) Tj 1 0 Td\n";
  content += "ET";
  // compressBound gives the worst-case output size. compress2 overwrites packed_size with the real
  // length, which the resize below then keeps.
  uLongf packed_size = compressBound(content.size());
  std::string packed(packed_size, '\0');
  if (compress2(reinterpret_cast<Bytef *>(packed.data()), &packed_size,
                reinterpret_cast<const Bytef *>(content.data()), content.size(), 9) != Z_OK)
    throw std::runtime_error("zlib could not compress the content stream");
  packed.resize(packed_size);
  return assemble_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(packed.size()) + " /Filter /FlateDecode >>\nstream\n" + packed + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  });
}

std::string pdf_with_nested_forms(int levels, int per_level) {
  // Objects: 1 catalog, 2 pages, 3 page, 4 page content, 5 font, then the forms 6 .. 6+levels; form k
  // draws form k+1 per_level times, the last form shows a word.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /XObject << /X 6 0 R >> >> >>",
      "",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  };
  auto stream = [](const std::string &dict, const std::string &body) {
    return "<< " + dict + " /Length " + std::to_string(body.size()) + " >>\nstream\n" + body + "\nendstream";
  };
  // Object 4, the page's content stream, can only be filled in once the lambda exists. It draws
  // /X, which is object 6.
  objects[3] = stream("", "/X Do");
  // The loop runs levels+1 times. Form k is object 6+k and draws object 7+k. With levels=2 and
  // per_level=3, form 6 draws form 7 three times and form 7 draws form 8 three times, so the text
  // is shown 9 times.
  for (int k = 0; k <= levels; ++k) {
    std::string body;
    std::string resources;
    if (k == levels) {
      body = "BT /F1 12 Tf 72 720 Td (deep) Tj ET";
      resources = "/Resources << /Font << /F1 5 0 R >> >>";
    } else {
      // q and Q save and restore the graphics state around each draw. Each translation therefore
      // stays within one nesting level.
      for (int i = 0; i < per_level; ++i) body += "q 1 0 0 1 0.1 0.1 cm /X Do Q\n";
      resources = "/Resources << /XObject << /X " + std::to_string(7 + k) + " 0 R >> >>";
    }
    objects.push_back(stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] " + resources, body));
  }
  return assemble_pdf(objects);
}

std::string docx_with_many_runs(std::size_t runs) {
  std::string xml =
      "<?xml version=\"1.0\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
      "<w:body>";
  xml.reserve(runs * 32 + 256);
  // Each paragraph is 34 bytes, so the XML grows linearly with runs.
  for (std::size_t i = 0; i < runs; ++i) xml += "<w:p><w:r><w:t>a</w:t></w:r></w:p>";
  xml += "</w:body></w:document>";
  return make_docx_from_xml(xml);
}

std::string make_png() {
  static const unsigned char png[] = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
      0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00,
      0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF,
      0x89, 0x99, 0x3D, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  // The length comes from sizeof, so bytes equal to zero are kept in the string.
  return std::string(reinterpret_cast<const char *>(png), sizeof png);
}

}  // namespace tvtest

#pragma once
// Small documents built on the spot: a DOCX and a PDF that carry a known text.
#include <string>
#include <vector>

namespace tvtest {
std::string make_docx(const std::string &paragraph1, const std::string &paragraph2);
// A DOCX whose word/document.xml is the given text.
std::string make_docx_from_xml(const std::string &document_xml);
// A PDF file of the given objects, numbered from 1, with its cross-reference table; object 1 is the catalog.
std::string assemble_pdf(const std::vector<std::string> &objects);
std::string make_pdf(const std::string &line);
// A PDF of one page for each line.
std::string make_pdf_pages(const std::vector<std::string> &lines);
std::string make_png();  // a valid 1x1 PNG
}  // namespace tvtest

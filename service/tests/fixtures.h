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

// Files small on disk that cost a reader much more than their size (each within every size limit):
// one page whose Flate-compressed content stream shows a character `operators` times, each a little
// further on;
std::string pdf_with_many_operators(std::size_t operators);
// a page that draws a form, which draws the next form `per_level` times, `levels` deep, the last one
// showing text (per_level ^ levels draws of it);
std::string pdf_with_nested_forms(int levels, int per_level);
// a DOCX whose document.xml holds `runs` paragraphs of one short run each.
std::string docx_with_many_runs(std::size_t runs);
}  // namespace tvtest

#pragma once
// Small documents built on the spot: a DOCX and a PDF that carry a known text.
#include <string>

namespace tvtest {
std::string make_docx(const std::string &paragraph1, const std::string &paragraph2);
std::string make_pdf(const std::string &line);
std::string make_png();  // a valid 1x1 PNG
}  // namespace tvtest

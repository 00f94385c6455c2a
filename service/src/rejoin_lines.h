#pragma once
#include <functional>
#include <string>
#include <string_view>

namespace tv {

// Text taken out of a PDF or DOCX breaks a sentence wherever the page wrapped it. This puts the
// pieces of a sentence back on one line: a line is joined to the one before when that one does not
// end a sentence and this one goes on with it (a small letter, a digit or punctuation first), or when
// the one before filled the page's width. A word split by a hyphen at the end of a line is joined
// without the hyphen when `is_word` knows the whole word, and with it otherwise ("event-" + "driven").
// Headings, bullets and blank lines start new lines as before.
std::string rejoin_wrapped_lines(std::string_view text, const std::function<bool(std::string_view)> &is_word);

// The text extracted from an uploaded file as it is stored: rejoined where the file is a PDF or a
// DOCX (told by its first bytes), with English words known from the pronouncing dictionary; plain
// text as the user wrote it.
std::string stored_document_text(std::string_view file_bytes, std::string extracted);

}  // namespace tv

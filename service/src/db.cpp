/*
 * Stmt gathers bound values, then runs its SQL through the Connection once, on the first step or
 * run. It keeps the full result and reads columns of the current row, converting between text and
 * integers.
 */
#include "db.h"

#include <charconv>

namespace tv {

// Binding ?3 first grows the values to three; the gaps hold null, the variant's first alternative.
Stmt &Stmt::set(int index, DbValue value) {
  if (index < 1) throw DbError("bind index " + std::to_string(index) + " out of range");
  if (params_.size() < static_cast<std::size_t>(index)) params_.resize(static_cast<std::size_t>(index));
  params_[static_cast<std::size_t>(index) - 1] = std::move(value);
  return *this;
}

// The first call runs the SQL and stands on row 0. Later calls advance, so two rows give true,
// true, false.
bool Stmt::step() {
  if (!result_) {
    result_ = connection_.run(sql_, params_);
    next_ = 0;
  } else {
    ++next_;
  }
  return next_ < result_->rows.size();
}

std::int64_t Stmt::run() {
  if (!result_) {
    result_ = connection_.run(sql_, params_);
    // next_ is set past the last row, so a column read after run throws "no row to read".
    next_ = result_->rows.size();
  }
  return result_->changed;
}

const DbValue &Stmt::at(int col) const {
  if (!result_ || next_ >= result_->rows.size()) throw DbError("no row to read");
  const auto &row = result_->rows[next_];
  if (col < 0 || static_cast<std::size_t>(col) >= row.size()) throw DbError("column " + std::to_string(col) + " out of range");
  return row[static_cast<std::size_t>(col)];
}

std::string Stmt::text(int col) const {
  const DbValue &v = at(col);
  if (const auto *s = std::get_if<std::string>(&v)) return *s;
  if (const auto *i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  return {};
}

// The string is moved out of the row, so reading that column again gives an empty text.
std::string Stmt::take(int col) {
  auto &v = const_cast<DbValue &>(at(col));
  if (auto *s = std::get_if<std::string>(&v)) return std::move(*s);
  return text(col);
}

std::optional<std::string> Stmt::opt_text(int col) const {
  if (is_null(col)) return std::nullopt;
  return text(col);
}

// "t" gives 1 and "42" gives 42. "4x" throws, and a null gives 0.
std::int64_t Stmt::integer(int col) const {
  const DbValue &v = at(col);
  if (const auto *i = std::get_if<std::int64_t>(&v)) return *i;
  if (const auto *s = std::get_if<std::string>(&v)) {
    // PostgreSQL gives every value as text; booleans come as "t" and "f".
    if (*s == "t") return 1;
    if (*s == "f") return 0;
    std::int64_t out = 0;
    auto [end, error] = std::from_chars(s->data(), s->data() + s->size(), out);
    if (error != std::errc() || end != s->data() + s->size()) throw DbError("not a number in column " + std::to_string(col));
    return out;
  }
  return 0;
}

bool Stmt::is_null(int col) const { return std::holds_alternative<std::nullptr_t>(at(col)); }

}  // namespace tv

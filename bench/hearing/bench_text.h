// Word and character error counting and CPU timing shared by the hearing benchmarks.
#pragma once

#include <time.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace bench {

// CPU time of this thread: unlike wall time it does not grow when other work shares the machine.
inline double cpu_now() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

template <class T>
std::size_t edit_distance(const std::vector<T> &a, const std::vector<T> &b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diag = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

inline std::vector<std::string> words_of(const std::string &text) {
  std::vector<std::string> out;
  std::string w;
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '\'') w += static_cast<char>(std::tolower(c));
    else if (!w.empty()) out.push_back(w), w.clear();
  }
  if (!w.empty()) out.push_back(w);
  return out;
}

}  // namespace bench

/*
 * Lists running processes by scanning /proc's numeric entries. Each process gives its comm and the
 * base name of argv[0], with the second left out when it equals the first.
 */
#include "proc_processes.h"

#include <dirent.h>

#include <fstream>
#include <iterator>

namespace torvel::meetings {

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // An unreadable or vanished file reads as empty.
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool all_digits(const char* s) {
  if (!*s) return false;
  for (; *s; ++s) {
    if (*s < '0' || *s > '9') return false;
  }
  return true;
}

}  // namespace

std::vector<std::vector<std::string>> list_process_names(const std::string& proc_root) {
  std::vector<std::vector<std::string>> out;
  DIR* dir = opendir(proc_root.c_str());
  if (!dir) return out;
  while (dirent* entry = readdir(dir)) {
    // Only all-digit entries are process ids; names like "self" or "cpuinfo" are skipped.
    if (!all_digits(entry->d_name)) continue;
    const std::string base = proc_root + "/" + entry->d_name;
    const std::string cmdline = read_file(base + "/cmdline");
    if (cmdline.empty()) continue;  // a kernel thread, or gone
    std::vector<std::string> names;
    std::string comm = read_file(base + "/comm");
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    if (!comm.empty()) names.push_back(std::move(comm));
    // argv[0] ends at the first NUL of cmdline; only the part after the last slash is kept, e.g.
    // "/opt/zoom/zoom" gives "zoom".
    std::string argv0 = cmdline.substr(0, cmdline.find('\0'));
    if (auto slash = argv0.rfind('/'); slash != std::string::npos) argv0.erase(0, slash + 1);
    // Compared with the front entry, which is comm when comm was read.
    if (!argv0.empty() && (names.empty() || names.front() != argv0)) names.push_back(std::move(argv0));
    if (!names.empty()) out.push_back(std::move(names));
  }
  closedir(dir);
  return out;
}

}  // namespace torvel::meetings

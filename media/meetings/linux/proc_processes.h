#pragma once
// The running processes of Linux, read from /proc: for each, the names it goes by.

#include <string>
#include <vector>

namespace torvel::meetings {

// Per process: its kernel name (comm, at most 15 bytes) and the file name of argv[0]. Kernel threads
// (no command line) and processes that end while being read are left out. Never fails: an unreadable
// /proc gives an empty list.
std::vector<std::vector<std::string>> list_process_names(const std::string& proc_root = "/proc");

}  // namespace torvel::meetings

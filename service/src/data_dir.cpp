/*
 * Sets up the service's data directory so that only its owner can reach it, and writes files there
 * that only the owner can read. prepare_data_dir makes the directory 0700 when it is missing, then
 * passes the directory, the database files and the reports folder with its regular files through
 * tighten. tighten leaves alone anything already closed to group and others, and never touches a
 * link. write_private_file writes a whole buffer, flushes it, and returns an errno instead of
 * throwing.
 */
#include "data_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "log.h"

namespace tv {

namespace {
namespace fs = std::filesystem;

// Four octal digits of the permission bits, for the log: owner read and write gives "0600".
std::string octal(fs::perms p) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(p) & 07777u);
  return text;
}

// Takes away every right of the group and of others; logs what changed. False when it could not.
bool tighten(const fs::path &path, fs::perms wanted, bool log_change) {
  std::error_code ec;
  auto status = fs::symlink_status(path, ec);
  // An unreadable status gives false; a link gives true without being touched.
  if (ec || fs::is_symlink(status)) return !ec;  // links are not followed, nor changed
  auto now = status.permissions();
  // Nothing changes and nothing is logged when group and others already have no rights.
  if ((now & (fs::perms::group_all | fs::perms::others_all)) == fs::perms::none) return true;
  // Replace sets exactly `wanted`, so a 0644 file becomes 0600.
  fs::permissions(path, wanted, fs::perm_options::replace, ec);
  if (ec) {
    log::warn("cannot restrict the rights of " + path.string() + ": " + ec.message());
    return false;
  }
  if (log_change) log::info("restricted the rights of " + path.string() + " from " + octal(now) + " to " + octal(wanted));
  return true;
}
}  // namespace

std::optional<std::string> prepare_data_dir(const fs::path &dir) {
  std::error_code ec;
  if (!fs::exists(dir, ec)) {
    // Parents get the default rights; only the last level is made 0700 here.
    if (!dir.parent_path().empty()) fs::create_directories(dir.parent_path(), ec);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
      return "cannot create the data directory " + dir.string() + ": " + std::error_code(errno, std::generic_category()).message();
  }
  if (!fs::is_directory(dir, ec)) return "the data path " + dir.string() + " is not a directory";
  constexpr auto dir_rights = fs::perms::owner_all;
  constexpr auto file_rights = fs::perms::owner_read | fs::perms::owner_write;
  // A failure to tighten stops startup only when this process can still write to the directory.
  if (!tighten(dir, dir_rights, true) && ::access(dir.c_str(), W_OK) == 0)
    return "cannot restrict the rights of the data directory " + dir.string();
  // Files written before the directory was private; their rights are tightened quietly.
  for (const char *name : {"torvel.db", "torvel.db-wal", "torvel.db-shm", "torvel.db-journal"})
    tighten(dir / name, file_rights, true);
  // Reports get the directory rights; each report file is tightened without its own log line.
  const auto reports = dir / "reports";
  if (fs::is_directory(reports, ec)) {
    tighten(reports, dir_rights, true);
    for (const auto &entry : fs::directory_iterator(reports, ec))
      if (entry.is_regular_file(ec)) tighten(entry.path(), file_rights, false);
  }
  return std::nullopt;
}

int write_private_file(const fs::path &file, std::string_view bytes) {
  // The 0600 mode applies only when the file is created; O_NOFOLLOW refuses a link as the last
  // path part.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return errno;
  int failure = 0;
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as EIO, so the loop cannot spin forever.
    if (n <= 0) {
      failure = n < 0 ? errno : EIO;
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  // A full disk may show itself only when the data is flushed.
  if (!failure && ::fsync(fd) != 0) failure = errno;
  // Only the first errno is kept; a close error is reported only when nothing failed earlier.
  if (::close(fd) != 0 && !failure) failure = errno;
  return failure;
}

}  // namespace tv

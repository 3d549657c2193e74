#include "transfer/files/partial_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace quillet::transfer::tcp {

namespace {

constexpr size_t TOKEN_DIGITS = 16;
// The longest name a folder entry may have on the file systems in use.
constexpr size_t NAME_LIMIT = 255;

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// At most `limit` bytes of `text`, never ending inside a UTF-8 sequence.
std::string_view cut_at_character(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes `name` from the folder `dir_fd` when it is a leftover: a regular
// file of this user with no other link that no one holds locked. The checks
// are made on the file that is opened and removed, and the name must still
// lead to that file when it is removed.
bool remove_if_stale(int dir_fd, const char* name) {
  struct stat seen;
  if (::fstatat(dir_fd, name, &seen, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISREG(seen.st_mode) || seen.st_uid != ::geteuid() || seen.st_nlink != 1) return false;
  int fd = ::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  bool removed = false;
  struct stat opened, now;
  if (::fstat(fd, &opened) == 0 && same_file(opened, seen) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      ::fstatat(dir_fd, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && same_file(now, seen)) {
    removed = ::unlinkat(dir_fd, name, 0) == 0;
  }
  ::close(fd);
  return removed;
}

}  // namespace

std::string partial_name(std::string_view leaf, uint64_t token) {
  char digits[TOKEN_DIGITS + 1];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(token));
  std::string name(PARTIAL_PREFIX);
  name += digits;
  name += '-';
  name += cut_at_character(leaf, NAME_LIMIT - name.size());
  return name;
}

bool is_partial_name(std::string_view leaf) {
  if (!leaf.starts_with(PARTIAL_PREFIX)) return false;
  std::string_view rest = leaf.substr(PARTIAL_PREFIX.size());
  if (rest.size() <= TOKEN_DIGITS || rest[TOKEN_DIGITS] != '-') return false;
  return std::all_of(rest.begin(), rest.begin() + TOKEN_DIGITS, is_lower_hex);
}

namespace {

// The leftovers in the folder `dir_fd` (which this call closes) and, down to
// `depth` more levels, in its subfolders: a peer may name a file inside an
// existing subfolder. A subfolder is opened from its parent's handle without
// following a link, so the walk never leaves the folder it started in.
size_t remove_stale_in(int dir_fd, int depth) {
  DIR* dir = ::fdopendir(dir_fd);
  if (!dir) {
    ::close(dir_fd);
    return 0;
  }
  size_t removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (is_partial_name(name)) {
      if (remove_if_stale(dir_fd, entry->d_name)) ++removed;
      continue;
    }
    if (depth == 0 || (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN)) continue;
    int sub = ::openat(dir_fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (sub >= 0) removed += remove_stale_in(sub, depth - 1);
  }
  ::closedir(dir);  // closes dir_fd too
  return removed;
}

}  // namespace

size_t remove_stale_partial_files(const std::filesystem::path& folder) {
  int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return 0;
  return remove_stale_in(dir_fd, PARTIAL_SWEEP_DEPTH);
}

}  // namespace quillet::transfer::tcp

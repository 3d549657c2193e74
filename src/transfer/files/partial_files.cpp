#include "transfer/files/partial_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string_view>
#include <vector>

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

// A folder on the way down from the top of the walk: which it is, to climb back
// to, and its subfolders still to be walked.
struct Level {
  ino_t ino = 0;
  std::vector<std::string> subfolders;
  size_t next = 0;
};

// Removes the leftovers in the folder `dir_fd` (left open) and lists its
// subfolders on `device`, the walk's own file system. A name of the temporary
// form is never a folder to enter. The folder is read through a handle of its
// own, closed before the walk goes on: one folder is open at a time.
std::vector<std::string> clear_folder(int dir_fd, dev_t device, FolderDevice device_of, size_t& removed) {
  std::vector<std::string> subfolders;
  int read_fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (read_fd < 0) return subfolders;
  DIR* dir = ::fdopendir(read_fd);
  if (!dir) {
    ::close(read_fd);
    return subfolders;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (is_partial_name(name)) {
      if (entry->d_type != DT_DIR && remove_if_stale(dir_fd, entry->d_name)) ++removed;
      continue;
    }
    if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) continue;
    std::optional<dev_t> on = device_of(dir_fd, entry->d_name);
    if (on && *on == device) subfolders.emplace_back(name);
  }
  ::closedir(dir);  // closes read_fd
  return subfolders;
}

}  // namespace

std::optional<dev_t> folder_device(int dir_fd, const char* name) {
  struct statx seen;
  if (::statx(dir_fd, name, AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC | AT_NO_AUTOMOUNT, STATX_TYPE, &seen) != 0)
    return std::nullopt;
  if (!S_ISDIR(seen.stx_mode)) return std::nullopt;
  return makedev(seen.stx_dev_major, seen.stx_dev_minor);
}

// Depth first, with the way down kept as data rather than on the call stack,
// and only the folder being looked at open: the way back up is "..", checked
// to be the folder come from (a folder moved meanwhile ends the walk rather
// than let it clear somewhere else). A subfolder is opened from its parent's
// handle without following a link and entered only on the top folder's file
// system, and never twice on one way down (a folder mounted inside itself).
size_t remove_stale_partial_files(const std::filesystem::path& folder, FolderDevice device_of) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat top;
  if (::fstat(fd, &top) != 0) {
    ::close(fd);
    return 0;
  }
  size_t removed = 0;
  std::vector<Level> way;
  std::set<ino_t> on_way;
  way.push_back(Level{top.st_ino, clear_folder(fd, top.st_dev, device_of, removed), 0});
  on_way.insert(top.st_ino);
  while (fd >= 0) {
    Level& here = way.back();
    if (here.next < here.subfolders.size()) {
      const std::string name = std::move(here.subfolders[here.next++]);
      int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (sub < 0) continue;
      struct stat st;
      if (::fstat(sub, &st) != 0 || st.st_dev != top.st_dev || on_way.count(st.st_ino)) {
        ::close(sub);
        continue;
      }
      ::close(fd);
      fd = sub;
      on_way.insert(st.st_ino);
      way.push_back(Level{st.st_ino, clear_folder(fd, top.st_dev, device_of, removed), 0});
      continue;
    }
    on_way.erase(here.ino);
    way.pop_back();
    int up = way.empty() ? -1 : ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(fd);
    fd = up;
    struct stat st;
    if (fd >= 0 && (::fstat(fd, &st) != 0 || st.st_dev != top.st_dev || st.st_ino != way.back().ino)) {
      ::close(fd);
      fd = -1;
    }
  }
  return removed;
}

}  // namespace quillet::transfer::tcp

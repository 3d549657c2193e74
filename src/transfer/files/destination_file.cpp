#include "transfer/files/destination_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <utility>
#include <vector>

#include "core/lifecycle.h"
#include "transfer/files/partial_files.h"

namespace quillet::transfer::tcp {

namespace {

std::string os_error(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

std::vector<std::string_view> split_components(std::string_view name) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    if (slash == std::string_view::npos) slash = name.size();
    parts.push_back(name.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

// The failures tests inject (inject_destination_fault); 0: none.
std::atomic<int> injected_seek_error{0};
std::atomic<int> injected_truncate_error{0};

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The temporary files being written right now, each by a folder handle of its
// own and its name there, so that they can be removed when the process ends.
struct Unfinished {
  std::mutex mutex;
  uint64_t next_id = 1;
  std::map<uint64_t, std::pair<int, std::string>> files;
};

Unfinished& unfinished() {
  static auto* registry = new Unfinished;  // never destroyed: used by the exit step
  return *registry;
}

uint64_t add_unfinished(int dir_fd, const std::string& leaf) {
  static std::once_flag hooked;
  std::call_once(hooked, [] { core::on_exit(remove_unfinished_files); });
  int own = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return 0;
  Unfinished& u = unfinished();
  std::lock_guard lock(u.mutex);
  uint64_t id = u.next_id++;
  u.files.emplace(id, std::make_pair(own, leaf));
  return id;
}

void drop_unfinished(uint64_t& id) {
  if (!id) return;
  Unfinished& u = unfinished();
  std::lock_guard lock(u.mutex);
  auto it = u.files.find(id);
  if (it != u.files.end()) {
    ::close(it->second.first);
    u.files.erase(it);
  }
  id = 0;
}

uint64_t random_token() {
  thread_local std::mt19937_64 rng = [] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }();
  return rng();
}

// An older file under the final name is replaced at the end only where
// writing into it would have been allowed: the refusals are those of opening
// it for writing without following a link.
Status check_final_name(int dir_fd, const std::string& leaf) {
  struct stat st;
  if (::fstatat(dir_fd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? Status{} : fail(os_error(errno));
  }
  if (S_ISLNK(st.st_mode)) return fail(os_error(ELOOP));
  if (S_ISDIR(st.st_mode)) return fail(os_error(EISDIR));
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  if (::faccessat(dir_fd, leaf.c_str(), W_OK, AT_EACCESS) != 0) return fail(os_error(errno));
  return {};
}

struct Partial {
  int fd = -1;
  std::string name;
};

// Creates the temporary file for `leaf` and locks it (partial_files.h). A
// taken name is tried again with another token, as is a file that another
// program's start-up clearing got hold of between its creation and its lock.
// Where the file system has no locks the file goes unlocked: it is then
// never taken for a leftover either.
Result<Partial> create_partial(int dir_fd, const std::string& leaf) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    Partial p{-1, partial_name(leaf, random_token())};
    p.fd = ::openat(dir_fd, p.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (p.fd < 0) {
      if (errno == EEXIST) continue;
      return fail(os_error(errno));
    }
    bool taken = ::flock(p.fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    struct stat opened, named;
    if (!taken && ::fstat(p.fd, &opened) == 0 &&
        ::fstatat(dir_fd, p.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && opened.st_dev == named.st_dev &&
        opened.st_ino == named.st_ino) {
      return p;
    }
    ::close(p.fd);  // its name is gone, or goes with whoever holds it
  }
  return fail("no free temporary name");
}

}  // namespace

std::string check_destination_name(std::string_view name) {
  if (name.empty()) return "empty file name";
  if (name.find('\0') != std::string_view::npos) return "file name holds a NUL character";
  if (name.front() == '/') return "file name is absolute";
  auto parts = split_components(name);
  for (auto part : parts) {
    if (part == "..") return "file name leads out of the download folder";
  }
  auto leaf = parts.back();
  if (leaf.empty() || leaf == ".") return "file name names a folder";
  if (leaf.starts_with(PARTIAL_PREFIX)) return "file name is kept for files being received";
  return {};
}

std::filesystem::path destination_path(const std::filesystem::path& folder, std::string_view name) {
  return folder / std::filesystem::path(std::string(name));
}

void remove_unfinished_files() {
  Unfinished& u = unfinished();
  std::lock_guard lock(u.mutex);
  for (auto& [id, file] : u.files) {
    (void)::unlinkat(file.first, file.second.c_str(), 0);
    ::close(file.first);
  }
  u.files.clear();
}

DestinationFile::DestinationFile(DestinationFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      dir_fd_(std::exchange(other.dir_fd_, -1)),
      leaf_(std::move(other.leaf_)),
      partial_(std::exchange(other.partial_, {})),
      unfinished_id_(std::exchange(other.unfinished_id_, 0)) {}

DestinationFile& DestinationFile::operator=(DestinationFile&& other) noexcept {
  if (this != &other) {
    (void)remove();
    close_fd(dir_fd_);
    fd_ = std::exchange(other.fd_, -1);
    dir_fd_ = std::exchange(other.dir_fd_, -1);
    leaf_ = std::move(other.leaf_);
    partial_ = std::exchange(other.partial_, {});
    unfinished_id_ = std::exchange(other.unfinished_id_, 0);
  }
  return *this;
}

DestinationFile::~DestinationFile() {
  (void)remove();
  close_fd(dir_fd_);
}

Result<DestinationFile> DestinationFile::create(const std::filesystem::path& folder,
                                                std::string_view name) {
  if (auto why = check_destination_name(name); !why.empty()) return fail(why);

  DestinationFile file;
  file.dir_fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (file.dir_fd_ < 0) return fail(os_error(errno));

  auto parts = split_components(name);
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    auto part = parts[i];
    if (part.empty() || part == ".") continue;
    std::string component(part);
    // No O_CREAT: a missing subfolder fails. O_NOFOLLOW: a link is not a folder.
    int next = ::openat(file.dir_fd_, component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return fail(os_error(errno));
    ::close(file.dir_fd_);
    file.dir_fd_ = next;
  }

  file.leaf_ = std::string(parts.back());
  if (Status usable = check_final_name(file.dir_fd_, file.leaf_); !usable) return std::move(usable).take_error();
  auto partial = create_partial(file.dir_fd_, file.leaf_);
  if (!partial) return std::move(partial).take_error();
  file.fd_ = partial->fd;
  file.partial_ = std::move(partial->name);
  file.unfinished_id_ = add_unfinished(file.dir_fd_, file.partial_);
  return file;
}

Status DestinationFile::write_all(const void* data, size_t size) {
  if (fd_ < 0) return fail("file is not open");
  auto* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error(errno));
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

void inject_destination_fault(DestinationFault fault, int err) {
  (fault == DestinationFault::Seek ? injected_seek_error : injected_truncate_error).store(err);
}

Result<uint64_t> DestinationFile::position() const {
  if (fd_ < 0) return fail("file is not open");
  if (int err = injected_seek_error.load()) return fail(os_error(err));
  off_t at = ::lseek(fd_, 0, SEEK_CUR);
  if (at < 0) return fail(os_error(errno));
  return static_cast<uint64_t>(at);
}

Status DestinationFile::truncate(uint64_t size) {
  if (fd_ < 0) return fail("file is not open");
  if (int err = injected_truncate_error.load()) return fail(os_error(err));
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0 || ::lseek(fd_, static_cast<off_t>(size), SEEK_SET) < 0)
    return fail(os_error(errno));
  return {};
}

Status DestinationFile::commit() {
  if (fd_ < 0 || partial_.empty()) return fail("file is not open");
  Status saved;
  // A file system that writes back late reports a lost write when the file closes.
  if (::close(std::exchange(fd_, -1)) != 0 && errno != EINTR) {
    saved = fail(os_error(errno));
  } else if (::renameat(dir_fd_, partial_.c_str(), dir_fd_, leaf_.c_str()) != 0) {
    saved = fail(os_error(errno));
  }
  if (!saved) {
    (void)remove();
    return saved;
  }
  drop_unfinished(unfinished_id_);
  partial_.clear();
  return {};
}

Status DestinationFile::remove() {
  drop_unfinished(unfinished_id_);
  close_fd(fd_);
  if (partial_.empty()) return fail("no file to remove");
  int removed = ::unlinkat(dir_fd_, std::exchange(partial_, {}).c_str(), 0);
  if (removed != 0) return fail(os_error(errno));
  return {};
}

}  // namespace quillet::transfer::tcp

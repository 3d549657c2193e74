/*
 * Keeps the floating window's position in a lock-guarded cache backed by a small JSON file. load
 * fills the cache from the file on a miss, and remember updates the cache and then rewrites the
 * file. Reading refuses anything but a regular file of bounded size, and writing goes through a
 * uniquely named temporary file renamed over the target.
 */
#include "windows/floating_pos_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "core/data_folder.h"

namespace quillet::windows {
namespace {

// A position is a few dozen bytes; a file far larger than any position (or one
// that never ends, such as a device) is not read whole.
constexpr size_t kMostBytes = 64 * 1024;

std::string errno_text(const std::string& what, const std::filesystem::path& path) {
  return what + " " + path.string() + ": " + std::strerror(errno);
}

// The whole content of the regular file at PATH; an error for anything else.
Result<std::string> read_small_file(const std::filesystem::path& path) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; fstat below then rejects it.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(errno_text("cannot open", path));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail("not a regular file: " + path.string());
  }
  std::string text;
  char buffer[4096];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The message is built before close, which could change errno.
      std::string error = errno_text("cannot read", path);
      ::close(fd);
      return fail(error);
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
    // Checked after each chunk, so at most 64 KiB plus one 4096-byte buffer is held before
    // refusing.
    if (text.size() > kMostBytes) {
      ::close(fd);
      return fail("too large to be a position: " + path.string());
    }
  }
  ::close(fd);
  return text;
}

}  // namespace

FloatingPosStore::FloatingPosStore(PathFn path) : path_(std::move(path)), cached_("FLOATING_POS") {}

std::optional<records::WindowPos> FloatingPosStore::load() {
  auto cached = cached_.lock();
  if (*cached) return *cached;
  auto text = read_small_file(path_());
  if (!text) return std::nullopt;
  auto pos = records::parse_window_pos(*text);
  if (!pos) return std::nullopt;
  *cached = *pos;
  return *pos;
}

Status FloatingPosStore::remember(records::WindowPos pos) {
  cached_.with([&](std::optional<records::WindowPos>& cached) { cached = pos; });
  std::string text;
  records::write_json(text, pos);
  return write_file_replacing(path_(), text);
}

std::filesystem::path floating_pos_path() {
  return core::data_folder() / "floating_pos.json";
}

FloatingPosStore& floating_pos() {
  // Allocated once, on the first call, and never deleted, so it is not destroyed at exit.
  static FloatingPosStore* store = new FloatingPosStore(floating_pos_path);
  return *store;
}

Status write_file_replacing(const std::filesystem::path& path, std::string_view text) {
  // A name of its own for every write: two writers never share a temporary file.
  static std::atomic<unsigned> counter{0};
  std::filesystem::path temporary = path;
  // For example, floating_pos.json.tmp-4242-7 for process 4242's eighth write; O_EXCL below
  // refuses any file already of that name instead of writing into it.
  temporary += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return fail(errno_text("cannot create", temporary));
  size_t written = 0;
  while (written < text.size()) {
    ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::string error = errno_text("cannot write", temporary);
      ::close(fd);
      ::unlink(temporary.c_str());
      return fail(error);
    }
    written += static_cast<size_t>(n);
  }
  // Close is checked too, since a write error may be reported only there; any failure removes the
  // temporary file.
  if (::close(fd) != 0) {
    std::string error = errno_text("cannot write", temporary);
    ::unlink(temporary.c_str());
    return fail(error);
  }
  // rename replaces the target in one step, the temporary file sitting beside it on the same file
  // system.
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    std::string error = errno_text("cannot replace", path);
    ::unlink(temporary.c_str());
    return fail(error);
  }
  return {};
}

}  // namespace quillet::windows

/*
 * Wraps the Unix-domain socket calls of the platform layer: building an address from a path,
 * connecting, binding a private listening socket that replaces a stale file, and writing or
 * reading one line within a deadline. UniqueFd owns each descriptor, so every early return closes
 * it, and remaining_ms spreads one deadline across repeated polls.
 */
#include "platform/unix_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quillet::platform {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string errno_text(int code) { return std::strerror(code); }

bool make_address(const fs::path& path, sockaddr_un& addr) {
  const std::string& text = path.native();
  // The path needs room for the terminating NUL that the memset leaves, so a path of exactly
  // sizeof(sun_path) bytes is rejected, as is an empty one.
  if (text.empty() || text.size() >= sizeof(addr.sun_path)) return false;
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, text.data(), text.size());
  return true;
}

int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  // Clamped at zero because poll takes a negative timeout as waiting forever.
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

bool fits_socket_address(const fs::path& path) {
  sockaddr_un addr;
  return make_address(path, addr);
}

Result<UniqueFd> connect_unix(const fs::path& path, ConnectError* detail) {
  sockaddr_un addr;
  if (!make_address(path, addr)) {
    if (detail) detail->message = "socket path too long: " + path.string();
    return fail("socket path too long: " + path.string());
  }
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return fail("cannot create a socket: " + errno_text(errno));
  int rc;
  do {
    rc = ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    int code = errno;
    std::string message = errno_text(code) + ": " + path.string();
    if (detail) {
      detail->message = message;
      detail->refused = code == ECONNREFUSED;
      detail->missing = code == ENOENT;
    }
    return fail(message);
  }
  return fd;
}

Result<UniqueFd> listen_unix(const fs::path& path, int backlog) {
  sockaddr_un addr;
  if (!make_address(path, addr)) return fail("socket path too long: " + path.string());

  struct stat st {};
  // lstat does not follow a symbolic link; anything but a socket file is reported and left alone.
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) return fail("not a socket: " + path.string());
    ConnectError why;
    // A successful connect means a live listener owns the path; only a refused connect marks the
    // file as stale, and any other failure stops here.
    if (connect_unix(path, &why)) return fail("already in use: " + path.string());
    if (!why.refused) return fail("cannot check the existing socket: " + why.message);
    // Nobody accepts on it: left behind by a process that ended.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      return fail("cannot remove stale socket " + path.string() + ": " + errno_text(errno));
    }
  }

  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return fail("cannot create a socket: " + errno_text(errno));
  // On Linux the socket file takes the mode of the unbound socket (less the
  // umask), so it is private from the moment it appears.
  if (::fchmod(fd.get(), 0600) != 0) return fail("cannot set socket mode: " + errno_text(errno));
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    return fail("cannot bind " + path.string() + ": " + errno_text(errno));
  }
  if (::listen(fd.get(), backlog) != 0) {
    // errno is saved before the unlink can overwrite it; the bound file is removed so no file is
    // left that nobody listens on.
    int code = errno;
    ::unlink(path.c_str());
    return fail("cannot listen on " + path.string() + ": " + errno_text(code));
  }
  return fd;
}

Status write_all(int fd, std::string_view data, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (!data.empty()) {
    // MSG_DONTWAIT keeps each send from blocking even on a blocking descriptor, so waiting happens
    // in poll under the deadline; MSG_NOSIGNAL turns a closed peer into EPIPE instead of SIGPIPE.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      int wait = remaining_ms(deadline);
      // A passed deadline or a poll timeout ends the write; a poll error falls through to another
      // send, which reports it.
      if (wait == 0 || ::poll(&p, 1, wait) == 0) return fail("timed out writing");
      continue;
    }
    return fail("write failed: " + errno_text(errno));
  }
  return {};
}

Result<std::string> read_line(int fd, std::chrono::milliseconds timeout, size_t max_bytes) {
  auto deadline = Clock::now() + timeout;
  std::string line;
  char buffer[4096];
  while (true) {
    pollfd p{fd, POLLIN, 0};
    int wait = remaining_ms(deadline);
    int ready = wait == 0 ? 0 : ::poll(&p, 1, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return fail("timed out reading");
    // Peek first, then take exactly up to the line end: what follows it stays
    // in the socket for the next read.
    ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT | MSG_PEEK);
    // A peek that finds nothing after all goes back to poll.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return fail("read failed: " + errno_text(errno));
    if (n == 0) return fail("connection closed before a full line");
    std::string_view chunk(buffer, static_cast<size_t>(n));
    size_t nl = chunk.find('\n');
    // Peeking "ab\ncd" finds the line end at 2, so 3 bytes are taken, "ab" is appended and "cd"
    // stays for the next call.
    size_t take = nl == std::string_view::npos ? chunk.size() : nl + 1;
    ssize_t got = ::recv(fd, buffer, take, MSG_DONTWAIT);
    if (got != static_cast<ssize_t>(take)) return fail("read failed: " + errno_text(errno));
    line.append(buffer, nl == std::string_view::npos ? take : nl);
    // Checked after each append: a line fails once it exceeds max_bytes, and exactly max_bytes is
    // accepted.
    if (line.size() > max_bytes) return fail("line too long");
    if (nl != std::string_view::npos) return line;
  }
}

}  // namespace quillet::platform

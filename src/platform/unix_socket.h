#pragma once
// Small helpers for the Unix-domain sockets of the platform layer (the
// single-instance socket, the headless shell's automation socket).

#include <chrono>
#include <filesystem>
#include <string>

#include "common/result.h"

namespace quillet::platform {

// An owned file descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Whether PATH fits in a Unix socket address.
bool fits_socket_address(const std::filesystem::path& path);

// Connects to the stream socket at PATH (blocking). The error text begins with
// the system's reason; `refused` tells a socket file nobody listens on (a stale
// one) from other failures.
struct ConnectError {
  std::string message;
  bool refused = false;   // ECONNREFUSED: the file exists, nobody accepts
  bool missing = false;   // ENOENT
};
Result<UniqueFd> connect_unix(const std::filesystem::path& path, ConnectError* detail = nullptr);

// Binds and listens at PATH with mode 0600 from the first moment (no window in
// which another user could connect). A socket file that nobody accepts on is
// replaced; a live one is an error ("already in use"). The descriptor is
// close-on-exec and non-blocking.
Result<UniqueFd> listen_unix(const std::filesystem::path& path, int backlog = 16);

// Writes all of DATA to a blocking descriptor, giving up after TIMEOUT.
Status write_all(int fd, std::string_view data, std::chrono::milliseconds timeout);
// Reads one line (without its line end, nothing beyond it) from a descriptor, giving
// up after TIMEOUT or beyond MAX_BYTES.
Result<std::string> read_line(int fd, std::chrono::milliseconds timeout, size_t max_bytes);

}  // namespace quillet::platform

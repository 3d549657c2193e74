#pragma once
// An open file of a transfer (the source being sent, the destination being
// written), closed when the value goes. File operations on it run on the
// blocking pool; the value itself is owned by one session task.

#include <string>
#include <utility>

#include "common/result.h"

namespace quillet::transfer::tcp {

// Opens the file at `path` to read and send it: without waiting, and only
// when it is a regular file. A named pipe opened the ordinary way waits for a
// writer that may never come, and holds a thread of the blocking pool with it;
// a device or socket is no file to send either. Gives the descriptor (the
// caller closes it) or the error text.
Result<int> open_file_to_send(const std::string& path);

class OpenFile {
 public:
  OpenFile() = default;
  explicit OpenFile(int fd) : fd_(fd) {}
  OpenFile(OpenFile&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  OpenFile& operator=(OpenFile&& o) noexcept {
    if (this != &o) {
      close();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() { close(); }

  bool is_open() const { return fd_ >= 0; }
  explicit operator bool() const { return is_open(); }
  int fd() const { return fd_; }
  // Closes the file; returns false when closing reported an error.
  bool close();

 private:
  int fd_ = -1;
};

}  // namespace quillet::transfer::tcp

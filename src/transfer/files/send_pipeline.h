#pragma once
// The data path of the file a session is sending. Reading and base64 encoding
// run on the pool for blocking work, and they run ahead: while the peer has a
// chunk in flight, the next piece is read and encoded into a second chunk
// line, so that when the acknowledgement comes the next line is ready to be
// written. The digest is computed beside them on a thread of its own
// (ordered_hasher.h), which is handed each piece once it is sent. The protocol is
// unchanged: one chunk in flight, each chunk sized after the round trip of the
// one before. A piece read ahead for a size that the round trip then does not
// give is read again at the right size.
//
// Piece buffers come from a shelf and go back to it once hashed; two line
// buffers are allocated once per pipeline. None is zero-filled; the base64
// text goes straight from a piece buffer into a line buffer, which is written
// to the socket as it stands.
//
// Used by one session task at a time; the file work it starts keeps the
// pipeline alive until it is done, even if the session drops the transfer.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "transfer/files/ordered_hasher.h"
#include "transfer/wire/byte_buffer_shelf.h"

namespace quillet::transfer::tcp {

class Signal;

class SendPipeline : public std::enable_shared_from_this<SendPipeline> {
 public:
  // What a read gave: bytes > 0 is a piece, 0 the end of the file, < 0 a
  // failed read (or a file that could not be opened) with `error` its text.
  struct Piece {
    long long bytes = 0;
    std::string error;
  };

  static std::shared_ptr<SendPipeline> create(const asio::any_io_executor& executor);
  ~SendPipeline();

  // Closes the current file (after any file work still running) and starts
  // opening `path` and reading its first piece of `n` bytes. A file of at most
  // kInlineBytes (`size` as offered) is worked on in the session's own thread:
  // handing a few KiB to the pool and back costs more thread wake-ups than the
  // work itself, once for every file of a folder of small files.
  asio::awaitable<void> start_file(std::string path, size_t n, uint64_t size);
  static constexpr uint64_t kInlineBytes = 64 * 1024;
  // The next piece of the file for a read of `n` bytes: the one read ahead
  // when it stands for such a read, otherwise a fresh read.
  asio::awaitable<Piece> take(size_t n);
  // The chunk line of the piece that take() gave, line feed included.
  std::string_view line() const;
  // The piece that take() gave has been written: hand it to the digest and
  // read the next piece ahead, `next_n` bytes.
  void sent(size_t next_n);
  // The SHA-256 of every piece sent, as lower-case hex; the file is closed.
  asio::awaitable<std::string> finish();
  // Drops the file (the transfer was stopped); file work still running ends
  // on its own.
  void release();

 private:
  explicit SendPipeline(const asio::any_io_executor& executor);
  struct Prepared {
    size_t requested = 0;
    long long bytes = 0;
    int err = 0;
    bool valid = false;
  };
  template <class Work>
  void run(Work work);
  asio::awaitable<void> idle();
  // Reads `n` bytes at the current offset into slot `slot` and encodes them.
  void read_into(int slot, size_t n);
  bool fits(size_t n) const;

  void close_file();

  std::shared_ptr<Signal> done_;
  // Whether file work is in flight, and whether the file is to be dropped when
  // it ends; guarded by mutex_. While work is in flight it alone touches the
  // fields below.
  std::mutex mutex_;
  bool busy_ = false;
  bool release_asked_ = false;
  // The current file was offered as small: its work runs where it is asked
  // for, as long as it stays within its first kInlineBytes.
  bool small_file_ = false;

  int fd_ = -1;
  std::string open_error_;  // why the file could not be opened
  std::string path_;
  uint64_t offset_ = 0;  // bytes of the file taken so far
  OrderedHasher hasher_;
  std::shared_ptr<ByteBufferShelf> pieces_;
  ByteBuffer piece_[2];
  std::unique_ptr<char[]> line_[2];
  size_t line_size_[2] = {0, 0};
  int next_ = 0;  // the slot holding the piece read ahead
  Prepared prepared_;
};

}  // namespace quillet::transfer::tcp

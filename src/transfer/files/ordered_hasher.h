#pragma once
// The SHA-256 of a file's bytes, computed on a thread of its own (an ordered
// worker, ordered_worker.h) beside the thread that reads, decodes or writes
// them, so that a chunk is acknowledged (or the next one sent) without
// waiting for its digest. Bytes are hashed in exactly the order they are
// added; the hasher shares their buffer and lets go of it once they are
// hashed (it goes back to its shelf when its last holder lets go).
//
// A piece added while the worker has nothing to do and not larger than
// `inline_bytes` is hashed at once on the caller's thread, so that a file of a
// few KiB never wakes another thread.
//
// Used by one task at a time (the session's); the worker is the only other
// thread that touches the digest. Destroying the hasher drops the work still
// queued (its buffers go back) and waits for the piece being hashed.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <cstddef>
#include <optional>
#include <string>

#include "common/sha256.h"
#include "transfer/files/ordered_worker.h"
#include "transfer/wire/byte_buffer_shelf.h"

namespace quillet::transfer::tcp {

class OrderedHasher {
 public:
  explicit OrderedHasher(const asio::any_io_executor& executor, std::size_t inline_bytes = 64 * 1024);

  // A new file: the digest starts over, empty; what was added before and not
  // hashed yet no longer counts.
  void restart();
  // The first `size` bytes of `data`, after everything added before.
  void add(SharedBytes data, std::size_t size);
  // Remembers the digest as it stands after everything added so far, to go
  // back to with rewind(): the bytes added in between then count no more.
  // rewind() without a mark since the last restart() changes nothing.
  void mark();
  void rewind();

  // Returns once at most `behind` bytes added are still to be hashed.
  asio::awaitable<void> caught_up(std::size_t behind = 0) { return worker_.caught_up(behind); }
  // The digest of every byte added since restart(), as lower-case hex, once
  // all of them are hashed; the digest then starts over.
  asio::awaitable<std::string> finish_hex();
  // The digest itself, for work that feeds it directly: only between a
  // caught_up(0) and the next call that adds to the hasher.
  Sha256& state() { return digest_; }

  // Bytes added and not hashed yet.
  std::size_t pending() const { return worker_.pending(); }

 private:
  // Touched by the worker's pieces only (or after caught_up(0)).
  Sha256 digest_;
  std::optional<Sha256> marked_;
  // Declared last, so destroyed first: no piece runs once the digest goes.
  OrderedWorker worker_;
};

}  // namespace quillet::transfer::tcp

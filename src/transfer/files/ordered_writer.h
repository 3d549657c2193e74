#pragma once
// The writes of a file being received, done in order on a thread of its own
// (an ordered worker, ordered_worker.h), so that the session's thread reads
// and decodes the rest of a chunk while the disk takes the first bytes of it.
// Writing into the page cache costs more than reading and decoding the same
// bytes, and on one thread the two took turns.
//
// The session waits for the writes of a chunk (idle()) before it acknowledges
// it, and learns then whether they all succeeded: a chunk is acknowledged
// only once it is on its way to the disk, as when it was written in place.
// The writes share their buffer with the file's digest; each lets go of it
// when it is done.
//
// Used by the session's task alone. A write of at most `inline_bytes` while
// nothing is queued is done at once, on the caller's thread.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <cstddef>
#include <mutex>
#include <string>

#include "transfer/files/destination_file.h"
#include "transfer/files/ordered_worker.h"
#include "transfer/wire/byte_buffer_shelf.h"

namespace quillet::transfer::tcp {

class OrderedWriter {
 public:
  explicit OrderedWriter(const asio::any_io_executor& executor, std::size_t inline_bytes = 64 * 1024);

  // Writes the first `size` bytes of `data` to `file`, after everything
  // queued before. `file` must stay where it is, open, until idle() has
  // returned. Once a write has failed, the writes queued after it are skipped
  // until the failure is taken.
  void write(DestinationFile& file, SharedBytes data, std::size_t size);
  // Returns once every write queued is done.
  asio::awaitable<void> idle() { return worker_.caught_up(0); }
  // The text of the first write that failed since the last call; empty when
  // none did. Only once idle() has returned.
  std::string take_error();
  // Drops the writes not started yet (the file is given up).
  void drop_queued() { worker_.drop_queued(); }

 private:
  std::mutex mutex_;
  std::string error_;  // guarded by mutex_
  // Declared last, so destroyed first: no write runs once the rest goes.
  OrderedWorker worker_;
};

// For tests that must hold the writes at a chosen point, to force an order
// between them and the session: `gate` runs on the thread of each write, just
// before it (nullptr: none).
void set_write_gate(void (*gate)());

}  // namespace quillet::transfer::tcp

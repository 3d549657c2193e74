#pragma once
// The SHA-256 of a file's bytes, computed on a thread of its own beside the
// thread that reads, decodes or writes them, so that a chunk is acknowledged
// (or the next one sent) without waiting for its digest. Bytes are hashed in
// exactly the order they are added; their buffer is handed over with them and
// let go (back to its shelf) by the hasher once they are hashed.
//
// One long-lived worker per hasher, started on the first piece that has to
// wait: a piece added while the worker has nothing to do and not larger than
// `inline_bytes` is hashed at once on the caller's thread, so that a file of a
// few KiB never wakes another thread.
//
// Used by one task at a time (the session's); the worker is the only other
// thread that touches the digest. Destroying the hasher drops the work still
// queued (its buffers go back) and waits for the piece being hashed.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "common/sha256.h"
#include "transfer/wire/byte_buffer_shelf.h"

namespace quillet::transfer::tcp {

class Signal;

class OrderedHasher {
 public:
  explicit OrderedHasher(const asio::any_io_executor& executor, std::size_t inline_bytes = 64 * 1024);
  ~OrderedHasher();
  OrderedHasher(const OrderedHasher&) = delete;
  OrderedHasher& operator=(const OrderedHasher&) = delete;

  // A new file: the digest starts over, empty; what was added before and not
  // hashed yet no longer counts.
  void restart();
  // The first `size` bytes of `data`, after everything added before.
  void add(ByteBuffer data, std::size_t size);
  // Remembers the digest as it stands after everything added so far, to go
  // back to with rewind(): the bytes added in between then count no more.
  // rewind() without a mark since the last restart() changes nothing.
  void mark();
  void rewind();

  // Returns once at most `behind` bytes added are still to be hashed.
  asio::awaitable<void> caught_up(std::size_t behind = 0);
  // The digest of every byte added since restart(), as lower-case hex, once
  // all of them are hashed; the digest then starts over.
  asio::awaitable<std::string> finish_hex();
  // The digest itself, for work that feeds it directly: only between a
  // caught_up(0) and the next call that adds to the hasher.
  Sha256& state() { return digest_; }

  // Bytes added and not hashed yet.
  std::size_t pending() const;

 private:
  enum class Kind { Bytes, Mark, Rewind, Restart };
  struct Op {
    Kind kind = Kind::Bytes;
    ByteBuffer data;
    std::size_t size = 0;
  };
  // Queues `op`, or does it at once when nothing is queued or being done and
  // it is cheap enough.
  void submit(Op op);
  void apply(Op& op);
  void work();

  const std::size_t inline_bytes_;
  std::shared_ptr<Signal> done_;
  Sha256 digest_;
  std::optional<Sha256> marked_;

  // Queued bytes that wake a sleeping worker; less waits for more, or for a
  // task that waits for the digest.
  static constexpr std::size_t kWakeBytes = 1024 * 1024;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Op> queue_;
  std::size_t pending_bytes_ = 0;
  bool busy_ = false;     // the worker is awake, working through the queue
  bool waiting_ = false;  // a task waits in caught_up() for the worker
  bool stop_ = false;
  std::thread worker_;
};

}  // namespace quillet::transfer::tcp

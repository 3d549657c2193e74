#pragma once
// Pieces of work on a file's bytes done in exactly the order they are handed
// in, on a thread of its own beside the session's thread, so that the session
// goes on reading and decoding while they are done: the digest of a file
// (ordered_hasher.h) and the writes of a file being received
// (ordered_writer.h). Each piece weighs the bytes it works on; the session
// waits for the worker only when it needs the work done (caught_up).
//
// One long-lived thread per worker, started on the first piece that has to
// wait: a piece handed in while the worker has nothing to do and weighing no
// more than `inline_bytes` is done at once on the caller's thread, so that a
// file of a few KiB never wakes another thread.
//
// Used by one task at a time (the session's); the worker thread is the only
// other thread that runs the pieces. Destroying the worker drops the pieces
// still queued (what they hold is let go) and waits for the piece being done.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace quillet::transfer::tcp {

class Signal;

class OrderedWorker {
 public:
  using Work = std::function<void()>;

  // A sleeping worker is woken once `wake_bytes` are queued, or when a task
  // waits for it; less waits for more, since each wake costs the caller a
  // system call.
  OrderedWorker(const asio::any_io_executor& executor, std::size_t inline_bytes, std::size_t wake_bytes);
  ~OrderedWorker();
  OrderedWorker(const OrderedWorker&) = delete;
  OrderedWorker& operator=(const OrderedWorker&) = delete;

  // `work` weighing `bytes`, after everything handed in before.
  void submit(Work work, std::size_t bytes);
  // Drops the pieces queued and not started (what they hold is let go
  // outside the lock); the piece being done, if any, is finished.
  void drop_queued();

  // Returns once at most `behind` bytes handed in are still to be worked on;
  // with 0, once the worker is idle, so that what it works on is free to touch.
  asio::awaitable<void> caught_up(std::size_t behind = 0);
  // Bytes handed in and not worked on yet.
  std::size_t pending() const;

 private:
  struct Piece {
    Work work;
    std::size_t bytes = 0;
  };
  void work();

  const std::size_t inline_bytes_;
  const std::size_t wake_bytes_;
  std::shared_ptr<Signal> done_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Piece> queue_;
  std::size_t pending_bytes_ = 0;
  bool busy_ = false;     // the worker is awake, working through the queue
  bool waiting_ = false;  // a task waits in caught_up() for the worker
  bool stop_ = false;
  std::thread worker_;
};

}  // namespace quillet::transfer::tcp

#include "transfer/files/ordered_hasher.h"

#include <span>
#include <utility>

#include "transfer/wire/async_queue.h"

namespace quillet::transfer::tcp {

OrderedHasher::OrderedHasher(const asio::any_io_executor& executor, std::size_t inline_bytes)
    : inline_bytes_(inline_bytes), done_(std::make_shared<Signal>(executor)) {}

OrderedHasher::~OrderedHasher() {
  std::deque<Op> dropped;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    dropped.swap(queue_);
    pending_bytes_ = 0;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
  // `dropped` goes last: its buffers return to their shelves.
}

void OrderedHasher::restart() { submit(Op{Kind::Restart, {}, 0}); }

void OrderedHasher::add(ByteBuffer data, std::size_t size) {
  if (size == 0) return;
  submit(Op{Kind::Bytes, std::move(data), size});
}

void OrderedHasher::mark() { submit(Op{Kind::Mark, {}, 0}); }

void OrderedHasher::rewind() { submit(Op{Kind::Rewind, {}, 0}); }

void OrderedHasher::apply(Op& op) {
  switch (op.kind) {
    case Kind::Bytes:
      digest_.update(std::span<const std::uint8_t>(op.data.get(), op.size));
      break;
    case Kind::Mark:
      marked_ = digest_.copy();
      break;
    case Kind::Rewind:
      if (marked_) digest_ = std::move(*std::exchange(marked_, std::nullopt));
      break;
    case Kind::Restart:
      digest_ = Sha256();
      marked_.reset();
      break;
  }
}

void OrderedHasher::submit(Op op) {
  {
    std::unique_lock lock(mutex_);
    if (op.kind == Kind::Restart) {
      // What is queued belongs to the file that ends here: not hashed at all.
      for (const Op& q : queue_) pending_bytes_ -= q.size;
      queue_.clear();
    }
    if (queue_.empty() && !busy_ && op.size <= inline_bytes_) {
      // Nothing ahead of it and the worker idle: done here, in order. The
      // buffer is let go after the lock.
      apply(op);
      lock.unlock();
      return;
    }
    pending_bytes_ += op.size;
    queue_.push_back(std::move(op));
    if (!worker_.joinable()) worker_ = std::thread([this] { work(); });
    // A sleeping worker is woken for a batch, not for every piece: each wake
    // costs the adding thread a system call.
    if (busy_ || pending_bytes_ < kWakeBytes) return;
  }
  wake_.notify_one();
}

void OrderedHasher::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || (!queue_.empty() && (busy_ || waiting_ || pending_bytes_ >= kWakeBytes)); });
    if (stop_) return;
    Op op = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    lock.unlock();
    apply(op);
    op.data.reset();
    lock.lock();
    pending_bytes_ -= op.size;
    // Once awake the worker works through the whole queue.
    busy_ = !queue_.empty();
    if (waiting_) done_->notify();
  }
}

std::size_t OrderedHasher::pending() const {
  std::lock_guard lock(mutex_);
  return pending_bytes_;
}

asio::awaitable<void> OrderedHasher::caught_up(std::size_t behind) {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      // Caught up to nothing means idle, so that the digest is free to touch.
      bool done = behind == 0 ? queue_.empty() && !busy_ : pending_bytes_ <= behind;
      waiting_ = !done;
      if (done) co_return;
    }
    wake_.notify_one();  // a batch below the wake size is not left waiting
    co_await done_->wait();
  }
}

asio::awaitable<std::string> OrderedHasher::finish_hex() {
  co_await caught_up(0);
  marked_.reset();
  co_return digest_.finish_hex();
}

}  // namespace quillet::transfer::tcp

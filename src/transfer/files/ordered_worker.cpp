#include "transfer/files/ordered_worker.h"

#include <utility>

#include "transfer/wire/async_queue.h"

namespace quillet::transfer::tcp {

OrderedWorker::OrderedWorker(const asio::any_io_executor& executor, std::size_t inline_bytes,
                             std::size_t wake_bytes)
    : inline_bytes_(inline_bytes), wake_bytes_(wake_bytes), done_(std::make_shared<Signal>(executor)) {}

OrderedWorker::~OrderedWorker() {
  std::deque<Piece> dropped;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    dropped.swap(queue_);
    pending_bytes_ = 0;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
  // `dropped` goes last: what its pieces hold is let go.
}

void OrderedWorker::submit(Work work, std::size_t bytes) {
  {
    std::unique_lock lock(mutex_);
    if (queue_.empty() && !busy_ && bytes <= inline_bytes_) {
      // Nothing ahead of it and the worker idle: done here, in order. What it
      // holds is let go after the lock.
      work();
      lock.unlock();
      return;
    }
    pending_bytes_ += bytes;
    queue_.push_back(Piece{std::move(work), bytes});
    if (!worker_.joinable()) worker_ = std::thread([this] { this->work(); });
    if (busy_ || pending_bytes_ < wake_bytes_) return;
  }
  wake_.notify_one();
}

void OrderedWorker::drop_queued() {
  std::deque<Piece> dropped;
  std::lock_guard lock(mutex_);
  for (const Piece& p : queue_) pending_bytes_ -= p.bytes;
  dropped.swap(queue_);
  // Destroyed after the lock by the order of declaration: `lock` goes first.
}

void OrderedWorker::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] {
      return stop_ || (!queue_.empty() && (busy_ || waiting_ || pending_bytes_ >= wake_bytes_));
    });
    if (stop_) return;
    Piece piece = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    lock.unlock();
    piece.work();
    piece.work = nullptr;  // what it held is let go outside the lock
    lock.lock();
    pending_bytes_ -= piece.bytes;
    // Once awake the worker works through the whole queue.
    busy_ = !queue_.empty();
    if (waiting_) done_->notify();
  }
}

std::size_t OrderedWorker::pending() const {
  std::lock_guard lock(mutex_);
  return pending_bytes_;
}

asio::awaitable<void> OrderedWorker::caught_up(std::size_t behind) {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      bool done = behind == 0 ? queue_.empty() && !busy_ : pending_bytes_ <= behind;
      waiting_ = !done;
      if (done) co_return;
    }
    wake_.notify_one();  // a batch below the wake size is not left waiting
    co_await done_->wait();
  }
}

}  // namespace quillet::transfer::tcp

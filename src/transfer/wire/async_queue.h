#pragma once
// Small asynchronous hand-over primitives used between the tasks of a peer
// connection (reader -> session, commands -> session, user decision ->
// handshake). They are built on a mutex-guarded deque plus one-shot wake-ups,
// so that:
//  - nothing is lost when a waiting consumer gives up (the session polls its
//    sources and only waits on a coalescing signal, never on a receive that
//    could be cancelled after it took an item);
//  - a queue closes from either side with well defined results: the consumer
//    sees "closed" only after every queued item was taken, and producers that
//    wait for room wake up and fail once the consumer is gone.
// No lock is held while anybody waits.

#include <asio/awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quillet::transfer::tcp {

// A coalescing wake-up: notify() may be called from any thread and never
// blocks; wait() returns once at least one notify() happened since the last
// wait() returned. Spurious returns are allowed, so waiters re-check state.
// One task waits at a time. A wait may be cancelled (raced against a timer
// with awaitable operators): a notify() that comes after it is not lost.
class Signal {
 public:
  explicit Signal(const asio::any_io_executor& executor) : channel_(executor, 1) {}

  void notify() {
    pending_.store(true);
    channel_.try_send(asio::error_code{}, true);
  }

  asio::awaitable<void> wait() {
    // A notify() since the last wait: return at once, taking its token out of
    // the channel if it got there (else the next wait would return for it
    // again). A notify() the channel refused (below) is only pending.
    if (pending_.exchange(false)) {
      (void)channel_.try_receive([](asio::error_code, bool) {});
      co_return;
    }
    auto [ec, flag] =
        co_await channel_.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
    (void)flag;
    if (ec) {
      // Cancelled. This Asio's channel then refuses every try_send until the
      // next receive begins, so a notify() in between would be lost but for
      // `pending_`. Closing and resetting gives the channel back its empty
      // state (nothing can be buffered now: every send was refused).
      channel_.close();
      channel_.reset();
      co_return;
    }
    // Every notify() so far went into the channel (it refuses only after a
    // cancelled wait, and a full one holds a token already).
    pending_.store(false);
  }

 private:
  // A one-argument signature trips an ambiguity of this Asio version; the flag
  // carries nothing.
  asio::experimental::concurrent_channel<void(asio::error_code, bool)> channel_;
  std::atomic<bool> pending_{false};
};

// Outcome of a non-waiting take from a queue.
enum class Take { Item, Empty, Closed };

// A bounded first-in first-out queue with any number of producers and one
// consumer. The consumer is woken through its Signal, which it may share
// between several queues. Besides the number of items, the total weight of
// the queued items (the bytes they hold, as the producer counts them) may be
// bounded; one item is always let in, however heavy.
template <class T>
class AsyncQueue {
 public:
  AsyncQueue(const asio::any_io_executor& executor, std::size_t capacity,
             std::shared_ptr<Signal> consumer_signal,
             std::size_t max_weight = static_cast<std::size_t>(-1))
      : executor_(executor),
        capacity_(capacity),
        max_weight_(max_weight),
        consumer_(std::move(consumer_signal)) {}

  AsyncQueue(const AsyncQueue&) = delete;
  AsyncQueue& operator=(const AsyncQueue&) = delete;

  // Appends an item, waiting while the queue is full. False when the consumer
  // has gone (the item is dropped).
  asio::awaitable<bool> push(T item, std::size_t weight = 0) {
    for (;;) {
      std::shared_ptr<Signal> room;
      {
        std::lock_guard lock(mutex_);
        if (consumer_gone_) co_return false;
        if (fits(weight)) {
          add(std::move(item), weight);
          break;
        }
        room = std::make_shared<Signal>(executor_);
        room_waiters_.push_back(room);
      }
      co_await room->wait();
    }
    consumer_->notify();
    co_return true;
  }

  // Appends an item if there is room; false when full or the consumer is gone.
  bool try_push(T item, std::size_t weight = 0) {
    {
      std::lock_guard lock(mutex_);
      if (consumer_gone_ || !fits(weight)) return false;
      add(std::move(item), weight);
    }
    consumer_->notify();
    return true;
  }

  // Takes the oldest item without waiting. Closed only once the producers are
  // done and every item has been taken.
  Take try_pop(std::optional<T>& out) {
    std::deque<std::shared_ptr<Signal>> wake;
    {
      std::lock_guard lock(mutex_);
      if (items_.empty()) return producers_done_ ? Take::Closed : Take::Empty;
      out.emplace(std::move(items_.front()));
      items_.pop_front();
      weight_ -= weights_.front();
      weights_.pop_front();
      // Every waiting producer retries: the room freed may fit several.
      wake.swap(room_waiters_);
    }
    for (auto& w : wake) w->notify();
    return Take::Item;
  }

  // Waits for the next item; none once the queue is closed (producers done and
  // drained, or the consumer itself closed it).
  asio::awaitable<std::optional<T>> pop() {
    for (;;) {
      std::optional<T> item;
      switch (try_pop(item)) {
        case Take::Item: co_return item;
        case Take::Closed: co_return std::nullopt;
        case Take::Empty: break;
      }
      {
        std::lock_guard lock(mutex_);
        if (consumer_gone_) co_return std::nullopt;
      }
      co_await consumer_->wait();
    }
  }

  // The producers will send nothing more; the consumer sees Closed after the
  // last queued item.
  void close_producers() {
    {
      std::lock_guard lock(mutex_);
      producers_done_ = true;
    }
    consumer_->notify();
  }

  // The consumer has gone: queued items are dropped, every later or waiting
  // push fails.
  void close_consumer() {
    std::deque<std::shared_ptr<Signal>> waiters;
    std::deque<T> dropped;
    {
      std::lock_guard lock(mutex_);
      consumer_gone_ = true;
      waiters.swap(room_waiters_);
      dropped.swap(items_);
      weights_.clear();
      weight_ = 0;
    }
    for (auto& w : waiters) w->notify();
    // `dropped` is destroyed here, outside the lock.
  }

  bool consumer_gone() const {
    std::lock_guard lock(mutex_);
    return consumer_gone_;
  }

  const std::shared_ptr<Signal>& consumer_signal() const { return consumer_; }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }

 private:
  bool fits(std::size_t weight) const {
    return items_.size() < capacity_ && (items_.empty() || weight_ + weight <= max_weight_);
  }
  void add(T item, std::size_t weight) {
    items_.push_back(std::move(item));
    weights_.push_back(weight);
    weight_ += weight;
  }

  asio::any_io_executor executor_;
  const std::size_t capacity_;
  const std::size_t max_weight_;
  std::shared_ptr<Signal> consumer_;
  mutable std::mutex mutex_;
  std::deque<T> items_;
  std::deque<std::size_t> weights_;
  std::size_t weight_ = 0;
  std::deque<std::shared_ptr<Signal>> room_waiters_;
  bool producers_done_ = false;
  bool consumer_gone_ = false;
};

// The sending end of a queue whose producers are counted: copies share one
// registration, and when the last copy is gone the queue is closed for the
// consumer (after it has taken what is queued).
template <class T>
class QueueSender {
 public:
  QueueSender() = default;
  explicit QueueSender(std::shared_ptr<AsyncQueue<T>> queue)
      : guard_(std::make_shared<Guard>(std::move(queue))) {}

  explicit operator bool() const { return guard_ != nullptr; }

  // Waits for room; false when the consumer has gone.
  asio::awaitable<bool> send(T item, std::size_t weight = 0) const {
    if (!guard_) co_return false;
    co_return co_await guard_->queue->push(std::move(item), weight);
  }
  bool try_send(T item, std::size_t weight = 0) const {
    return guard_ && guard_->queue->try_push(std::move(item), weight);
  }

 private:
  struct Guard {
    explicit Guard(std::shared_ptr<AsyncQueue<T>> q) : queue(std::move(q)) {}
    ~Guard() { queue->close_producers(); }
    std::shared_ptr<AsyncQueue<T>> queue;
  };
  std::shared_ptr<Guard> guard_;
};

// A one-shot hand-over of one value. Dropping every copy of the sender without
// sending delivers "none" to the receiver.
template <class T>
class OneShot {
 public:
  struct Pair;
  static Pair make(const asio::any_io_executor& executor) {
    auto signal = std::make_shared<Signal>(executor);
    auto queue = std::make_shared<AsyncQueue<T>>(executor, 1, signal);
    return Pair{QueueSender<T>(queue), queue};
  }
  struct Pair {
    QueueSender<T> sender;
    std::shared_ptr<AsyncQueue<T>> receiver;
  };
};

}  // namespace quillet::transfer::tcp

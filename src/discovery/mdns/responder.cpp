/*
 * A BrowseQueue is a mutex-guarded deque of browse events with one condition variable: the
 * responder pushes and finally closes it, the receiver pops, blocking or with a deadline, and a
 * close still lets queued events be taken. A BrowseReceiver owns the receiving end, and destroying
 * it or move-assigning over it calls drop_receiver, after which push refuses and the queue stays
 * empty.
 */
#include "discovery/mdns/responder.h"

namespace quillet::mdns {

bool BrowseQueue::push(BrowseEvent event) {
  {
    std::lock_guard lock(mutex_);
    if (!receiver_alive_ || closed_) return false;
    events_.push_back(std::move(event));
  }
  // Notifying after the lock is released lets the woken receiver take the mutex at once.
  ready_.notify_one();
  return true;
}

void BrowseQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
}

bool BrowseQueue::receiver_alive() const {
  std::lock_guard lock(mutex_);
  return receiver_alive_;
}

std::optional<BrowseEvent> BrowseQueue::pop() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [&] { return !events_.empty() || closed_; });
  // Reached with an empty deque only after close, so none here means the stream has ended.
  if (events_.empty()) return std::nullopt;
  BrowseEvent event = std::move(events_.front());
  events_.pop_front();
  return event;
}

std::optional<BrowseEvent> BrowseQueue::pop_for(std::chrono::milliseconds timeout, bool* closed) {
  std::unique_lock lock(mutex_);
  ready_.wait_for(lock, timeout, [&] { return !events_.empty() || closed_; });
  // closed is true only when the stream has ended with nothing left; a time-out or a delivered
  // event leaves it false.
  if (closed) *closed = events_.empty() && closed_;
  if (events_.empty()) return std::nullopt;
  BrowseEvent event = std::move(events_.front());
  events_.pop_front();
  return event;
}

void BrowseQueue::drop_receiver() {
  std::lock_guard lock(mutex_);
  receiver_alive_ = false;
  // Queued events are discarded at once, since no one will pop them.
  events_.clear();
}

BrowseReceiver& BrowseReceiver::operator=(BrowseReceiver&& other) noexcept {
  if (this != &other) {
    // The queue this receiver held is given up before the other one's is taken, so that
    // subscription ends.
    if (queue_) queue_->drop_receiver();
    queue_ = std::move(other.queue_);
  }
  return *this;
}

BrowseReceiver::~BrowseReceiver() {
  if (queue_) queue_->drop_receiver();
}

}  // namespace quillet::mdns

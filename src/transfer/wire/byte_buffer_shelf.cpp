/*
 * Lends out fixed-size byte buffers and takes them back: take() reuses a shelved buffer or
 * allocates a new one. Each buffer's deleter holds a shared pointer to the shelf, so the shelf
 * lives until the last buffer returns.
 */
#include "transfer/wire/byte_buffer_shelf.h"

namespace quillet::transfer::tcp {

void BufferReturn::operator()(std::uint8_t* p) const {
  if (!p) return;
  if (shelf) {
    shelf->give_back(p);
  } else {
    delete[] p;
  }
}

std::shared_ptr<ByteBufferShelf> ByteBufferShelf::make(std::size_t capacity, std::size_t keep) {
  return std::shared_ptr<ByteBufferShelf>(new ByteBufferShelf(capacity, keep));
}

ByteBufferShelf::~ByteBufferShelf() {
  for (std::uint8_t* p : free_) delete[] p;
}

ByteBuffer ByteBufferShelf::take() {
  std::uint8_t* p = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (!free_.empty()) {
      p = free_.back();
      free_.pop_back();
    }
  }
  if (!p) p = new std::uint8_t[capacity_];
  return ByteBuffer(p, BufferReturn(shared_from_this()));
}

std::size_t ByteBufferShelf::waiting() const {
  std::lock_guard lock(mutex_);
  return free_.size();
}

void ByteBufferShelf::give_back(std::uint8_t* p) {
  {
    std::lock_guard lock(mutex_);
    // Once keep_ buffers are waiting, further returns are deleted instead, and that deletion
    // happens after the lock is released.
    if (free_.size() < keep_) {
      free_.push_back(p);
      return;
    }
  }
  delete[] p;
}

}  // namespace quillet::transfer::tcp

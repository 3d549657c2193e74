#pragma once
// Buffers for decoded chunk bytes, used again once their bytes are written.
// A buffer of a few hundred KiB is above the size the allocator serves from
// its own heap, so a fresh one is fresh memory from the system each time, and
// faulting its pages in costs several times what decoding into it does. The
// shelf keeps a few buffers of one size; a buffer goes back to it when the
// last owner lets go of it, from whichever thread that is.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace quillet::transfer::tcp {

class ByteBufferShelf;

// Deletes a buffer, or puts it back on the shelf it came from.
struct BufferReturn {
  BufferReturn() = default;
  explicit BufferReturn(std::shared_ptr<ByteBufferShelf> from) : shelf(std::move(from)) {}
  // A buffer from plain new[] is deleted as usual.
  BufferReturn(std::default_delete<std::uint8_t[]>) {}  // NOLINT: implicit on purpose
  void operator()(std::uint8_t* p) const;

  std::shared_ptr<ByteBufferShelf> shelf;
};

using ByteBuffer = std::unique_ptr<std::uint8_t[], BufferReturn>;
// A buffer several workers read at once (the digest and the file writes of
// the same bytes); it goes back when the last of them lets go. A ByteBuffer
// turns into one when moved in.
using SharedBytes = std::shared_ptr<const std::uint8_t[]>;

class ByteBufferShelf : public std::enable_shared_from_this<ByteBufferShelf> {
 public:
  // Buffers of `capacity` bytes; at most `keep` of them wait on the shelf.
  static std::shared_ptr<ByteBufferShelf> make(std::size_t capacity, std::size_t keep);
  ~ByteBufferShelf();
  ByteBufferShelf(const ByteBufferShelf&) = delete;
  ByteBufferShelf& operator=(const ByteBufferShelf&) = delete;

  std::size_t capacity() const { return capacity_; }
  // A buffer of capacity() bytes (its contents are whatever they were).
  ByteBuffer take();
  // Buffers waiting on the shelf.
  std::size_t waiting() const;

 private:
  friend struct BufferReturn;
  ByteBufferShelf(std::size_t capacity, std::size_t keep) : capacity_(capacity), keep_(keep) {}
  void give_back(std::uint8_t* p);

  const std::size_t capacity_;
  const std::size_t keep_;
  mutable std::mutex mutex_;
  std::vector<std::uint8_t*> free_;
};

}  // namespace quillet::transfer::tcp

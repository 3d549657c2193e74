#include "transfer/files/ordered_hasher.h"

#include <span>
#include <utility>

namespace quillet::transfer::tcp {

namespace {

// Queued bytes that wake a sleeping worker: hashing keeps up easily, so it is
// woken for a batch, not for every piece.
constexpr std::size_t kWakeBytes = 1024 * 1024;

}  // namespace

OrderedHasher::OrderedHasher(const asio::any_io_executor& executor, std::size_t inline_bytes)
    : worker_(executor, inline_bytes, kWakeBytes) {}

void OrderedHasher::restart() {
  // What is queued belongs to the file that ends here: not hashed at all.
  worker_.drop_queued();
  worker_.submit(
      [this] {
        digest_ = Sha256();
        marked_.reset();
      },
      0);
}

void OrderedHasher::add(SharedBytes data, std::size_t size) {
  if (size == 0) return;
  worker_.submit([this, data = std::move(data), size] { digest_.update(std::span<const std::uint8_t>(data.get(), size)); },
                 size);
}

void OrderedHasher::mark() {
  worker_.submit([this] { marked_ = digest_.copy(); }, 0);
}

void OrderedHasher::rewind() {
  worker_.submit(
      [this] {
        if (marked_) digest_ = std::move(*std::exchange(marked_, std::nullopt));
      },
      0);
}

asio::awaitable<std::string> OrderedHasher::finish_hex() {
  co_await worker_.caught_up(0);
  marked_.reset();
  co_return digest_.finish_hex();
}

}  // namespace quillet::transfer::tcp

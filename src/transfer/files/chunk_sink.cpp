#include "transfer/files/chunk_sink.h"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <cstdint>
#include <future>
#include <span>

#include "common/base64.h"

namespace quillet::transfer::tcp {

namespace {

// Below this size a chunk is not worth splitting.
constexpr size_t SPLIT_FROM = 256 * 1024;

// Helpers for the second half of a chunk's work. They only ever run work that
// waits for nothing, so a blocking-pool thread may wait for them safely.
asio::thread_pool& helpers() {
  static auto* pool = new asio::thread_pool(2);
  return *pool;
}

template <class Fn>
auto on_helper(Fn fn) {
  auto task = std::make_shared<std::packaged_task<decltype(fn())()>>(std::move(fn));
  auto result = task->get_future();
  asio::post(helpers(), [task] { (*task)(); });
  return result;
}

Result<size_t> decode(std::string_view text, uint8_t* out) {
  return base64_decode_into(text, std::span<uint8_t>(out, text.size()));
}

// A refusal of the second half names a position inside it; as the whole
// text's refusal it names the position in the whole text.
std::string shifted(const std::string& error, size_t by) {
  static const std::string marker = "character at ";
  auto at = error.find(marker);
  if (at == std::string::npos) return error;
  size_t pos = at + marker.size();
  return error.substr(0, pos) + std::to_string(std::stoull(error.substr(pos)) + by);
}

}  // namespace

ChunkOutcome absorb_chunk(std::string& data, Sha256* hasher, DestinationFile* file) {
  ChunkOutcome out;
  auto* bytes = reinterpret_cast<uint8_t*>(data.data());
  const size_t n = data.size();
  // Each half is decoded in place at its own start: every group of four
  // characters is read before its three bytes are stored over it, and the
  // halves never reach into each other. The first half must not end in
  // padding (only the very end of the text may hold it).
  const size_t mid = n / 8 * 4;
  const bool split = n >= SPLIT_FROM && n % 4 == 0 && data[mid - 1] != '=';

  std::span<const uint8_t> first, second;
  if (split) {
    auto later = on_helper([&] { return decode(std::string_view(data).substr(mid), bytes + mid); });
    auto early = decode(std::string_view(data).substr(0, mid), bytes);
    auto late = later.get();
    if (!early.ok()) {
      out.decode_error = early.error();
      return out;
    }
    if (!late.ok()) {
      out.decode_error = shifted(late.error(), mid);
      return out;
    }
    first = {bytes, *early};
    second = {bytes + mid, *late};
  } else {
    auto whole = decode(data, bytes);
    if (!whole.ok()) {
      out.decode_error = whole.error();
      return out;
    }
    first = {bytes, *whole};
  }
  out.bytes = first.size() + second.size();
  if (out.bytes == 0) return out;

  bool write = file && file->is_open();
  std::future<void> hashed;
  if (hasher) {
    auto hash = [hasher, first, second] {
      hasher->update(first);
      if (!second.empty()) hasher->update(second);
    };
    if (write && split) {
      hashed = on_helper(hash);  // hashed while written
    } else {
      hash();
    }
  }
  if (write) {
    Status st = file->write_all(first.data(), first.size());
    if (st.ok() && !second.empty()) st = file->write_all(second.data(), second.size());
    out.written = st.ok();
    if (!st.ok()) out.write_error = st.error();
  }
  if (hashed.valid()) hashed.get();
  return out;
}

}  // namespace quillet::transfer::tcp

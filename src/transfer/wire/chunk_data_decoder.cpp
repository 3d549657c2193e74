#include "transfer/wire/chunk_data_decoder.h"

#include <cstring>
#include <span>

#include "common/base64.h"

namespace quillet::transfer::tcp {

namespace {

// Room past the bytes, so that the vector decoder's whole-block stores reach
// the end of a range.
constexpr std::size_t kSlack = 64;
// Buffers kept for use again: as many as the reader and the session hold at
// once for a chunk or two in flight.
constexpr std::size_t kKeptBuffers = 8;

}  // namespace

ChunkDataDecoder::ChunkDataDecoder(std::size_t piece_bytes)
    : piece_bytes_(piece_bytes), shelf_(ByteBufferShelf::make(piece_bytes + kSlack, kKeptBuffers)) {}

void ChunkDataDecoder::reset() {
  done_ = 0;
  held_ = 0;
  failed_ = false;
}

bool ChunkDataDecoder::decode(std::string_view text, bool whole) {
  if (failed_) return false;
  if (whole) {
    if (text.size() % 4 != 0) {
      failed_ = true;
      return false;
    }
    return decode_range(text, text.size(), true);
  }
  // Groups with at least one more character after them are not the last.
  if (text.empty()) return true;
  return decode_range(text, (text.size() - 1) / 4 * 4, false);
}

bool ChunkDataDecoder::decode_range(std::string_view text, std::size_t end, bool last) {
  if (end <= done_) return true;
  std::string_view range = text.substr(done_, end - done_);
  // Padding may end the text's last group only.
  if (!last && (range[range.size() - 1] == '=' || range[range.size() - 2] == '=')) {
    failed_ = true;
    return false;
  }
  const std::size_t need = range.size() / 4 * 3;
  if (held_ + need + kSlack > capacity_) {
    ByteBuffer bigger;
    std::size_t grown = shelf_->capacity();
    if (held_ + need + kSlack <= grown) {
      bigger = shelf_->take();
    } else {
      // More than a piece at once (a large read): a buffer of its own size.
      grown = held_ + need + kSlack;
      bigger = ByteBuffer(new std::uint8_t[grown]);
    }
    if (held_) std::memcpy(bigger.get(), buffer_.get(), held_);
    buffer_ = std::move(bigger);
    capacity_ = grown;
  }
  auto decoded = base64_decode_into(range, std::span<std::uint8_t>(buffer_.get() + held_, capacity_ - held_));
  if (!decoded) {
    failed_ = true;
    return false;
  }
  held_ += *decoded;
  done_ = end;
  return true;
}

DecodedBytes ChunkDataDecoder::take() {
  DecodedBytes out{std::move(buffer_), held_};
  capacity_ = 0;
  held_ = 0;
  return out;
}

}  // namespace quillet::transfer::tcp

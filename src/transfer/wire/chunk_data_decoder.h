#pragma once
// The file data of a plain chunk line (plain_chunk_line.h), decoded while the
// line arrives: every group of four characters that is certainly not the last
// is decoded as soon as it is in, so that the session can write the first
// bytes of a chunk while the rest of its line is still on the way. The last
// group (which may carry padding) is decoded once the data's closing quote is
// there.
//
// Strict as the whole-text decoder: any text that it would refuse stops the
// decoding (failed()), and the line is then read and decoded the ordinary way,
// so that the refusal reads as it always did. The text itself is only read,
// never changed.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "transfer/wire/byte_buffer_shelf.h"

namespace quillet::transfer::tcp {

// Decoded bytes handed on in one piece; their buffer goes back to the
// decoder's shelf when they are dropped.
struct DecodedBytes {
  ByteBuffer data;
  std::size_t size = 0;
};

class ChunkDataDecoder {
 public:
  explicit ChunkDataDecoder(std::size_t piece_bytes);

  // A new line: nothing decoded yet.
  void reset();
  // `text` is the data text received so far; `whole` that it is complete.
  // False once the text cannot be valid base64.
  bool decode(std::string_view text, bool whole);
  bool failed() const { return failed_; }
  // Decoded bytes waiting to be taken.
  std::size_t ready() const { return held_; }
  // Everything decoded and not yet taken.
  DecodedBytes take();

 private:
  bool decode_range(std::string_view text, std::size_t end, bool last);

  std::size_t piece_bytes_;
  std::size_t done_ = 0;  // characters of the text decoded
  std::size_t held_ = 0;  // bytes in buffer_
  std::size_t capacity_ = 0;
  std::shared_ptr<ByteBufferShelf> shelf_;  // buffers of piece_bytes_ and some room
  ByteBuffer buffer_;
  bool failed_ = false;
};

}  // namespace quillet::transfer::tcp

// Decoding a chunk's data while it arrives accepts exactly the texts that the
// whole-text decoder accepts, and gives the same bytes, wherever the pieces of
// the line end.

#include "transfer/wire/chunk_data_decoder.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/base64.h"

namespace quillet::transfer::tcp {
namespace {

// The bytes when every piece was decoded and the whole text accepted.
std::optional<std::string> decode_in_steps(const std::string& text, std::size_t step, std::size_t piece_bytes) {
  ChunkDataDecoder decoder(piece_bytes);
  decoder.reset();
  std::string bytes;
  auto take = [&] {
    DecodedBytes piece = decoder.take();
    bytes.append(reinterpret_cast<const char*>(piece.data.get()), piece.size);
  };
  for (std::size_t seen = step; seen < text.size(); seen += step) {
    if (!decoder.decode(std::string_view(text).substr(0, seen), false)) return std::nullopt;
    if (decoder.ready() >= piece_bytes) take();
  }
  if (!decoder.decode(text, true)) return std::nullopt;
  take();
  return bytes;
}

std::optional<std::string> decode_whole(const std::string& text) {
  auto r = base64_decode(text);
  if (!r.ok()) return std::nullopt;
  return std::string(r->begin(), r->end());
}

TEST(ChunkDataDecoder, AcceptsAndDecodesExactlyWhatTheWholeTextDecoderDoes) {
  std::mt19937 rng(9);
  std::vector<std::uint8_t> data(300);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  const std::string full = base64_encode(data);
  const std::string cases[] = {
      full,
      base64_encode(std::span(data).first(299)),  // "x=" padding
      base64_encode(std::span(data).first(298)),  // "==" padding
      "",
      full.substr(0, full.size() - 1),            // a length that is no multiple of four
      base64_encode(std::span(data).first(1)) + full,  // padding inside
      "QQ=A" + full,
      full.substr(0, 200) + "-" + full.substr(201),    // outside the alphabet
      base64_encode(std::span(data).first(298)).substr(0, 396) + "QR==",  // bits left over
  };
  for (const std::string& text : cases) {
    const auto expected = decode_whole(text);
    for (std::size_t step : {1u, 3u, 4u, 7u, 64u, 1000u}) {
      for (std::size_t piece : {1u, 48u, 4096u}) {
        EXPECT_EQ(decode_in_steps(text, step, piece), expected)
            << text.substr(0, 16) << "... (" << text.size() << ") in steps of " << step << ", pieces of " << piece;
      }
    }
  }
}

// A buffer goes back to the shelf when its bytes are dropped, and is handed
// out again with whatever it held: a line decoded into a used buffer must give
// its own bytes and count, not the leftovers of a longer line before it.
TEST(ChunkDataDecoder, UsedBuffersComeBackAndHoldOnlyTheNewLinesBytes) {
  std::mt19937 rng(4);
  ChunkDataDecoder decoder(48);
  std::vector<DecodedBytes> kept;  // some pieces still held while the next line is decoded
  for (std::size_t size : {48u, 47u, 3u, 46u, 1u, 200u, 48u, 2u}) {
    std::vector<std::uint8_t> data(size);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    decoder.reset();
    ASSERT_TRUE(decoder.decode(base64_encode(data), true)) << size;
    DecodedBytes piece = decoder.take();
    ASSERT_EQ(piece.size, size);
    EXPECT_EQ(std::vector<std::uint8_t>(piece.data.get(), piece.data.get() + piece.size), data) << size;
    if (size % 2 == 0) kept.push_back(std::move(piece));
  }
}

TEST(ByteBufferShelf, KeepsAtMostItsNumberAndHandsThemOutAgain) {
  auto shelf = ByteBufferShelf::make(64, 2);
  std::vector<ByteBuffer> out;
  for (int i = 0; i < 3; ++i) out.push_back(shelf->take());
  out.clear();
  EXPECT_EQ(shelf->waiting(), 2u);  // the third was deleted
  ByteBuffer again = shelf->take();
  EXPECT_EQ(shelf->waiting(), 1u);
  // A buffer of plain new[] is deleted, never shelved; a buffer outliving its
  // shelf's other owners still goes back safely.
  ByteBuffer plain(new std::uint8_t[8]);
  plain.reset();
  EXPECT_EQ(shelf->waiting(), 1u);
  std::weak_ptr<ByteBufferShelf> gone = shelf;
  shelf.reset();
  EXPECT_FALSE(gone.expired());
  { ByteBuffer last = std::move(again); }
  EXPECT_TRUE(gone.expired());
}

}  // namespace
}  // namespace quillet::transfer::tcp

/*
 * Checks the chunk-size arithmetic: negotiate_max_chunk turns the peer's answered size into the
 * largest chunk, initial_chunk_size picks the first chunk from it, and adapt_chunk_size moves the
 * size after each round trip. The tables pin each boundary value.
 */
#include "transfer/files/chunking.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillet::transfer::tcp {
namespace {

TEST(ChunkNegotiation, LargestChunkFromTheAnswerAndTheFirstChunk) {
  struct Case {
    std::optional<uint64_t> answered;
    uint64_t max_chunk;
    uint64_t first_chunk;
  };
  // The table expects an answer to be clamped to 65536..1048576 and an absent one to mean 262144.
  // It expects the first chunk to be the smaller of the largest chunk and 262144.
  const std::vector<Case> cases = {
      {1048576, 1048576, 262144},  // this program's own answer
      {std::nullopt, 262144, 262144},
      {1000, 65536, 65536},
      {0, 65536, 65536},
      {4194304, 1048576, 262144},
      {65536, 65536, 65536},
      {200000, 200000, 200000},
      {300000, 300000, 262144},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answered ? std::to_string(*c.answered) : "absent");
    uint64_t max_chunk = negotiate_max_chunk(c.answered);
    EXPECT_EQ(max_chunk, c.max_chunk);
    EXPECT_EQ(initial_chunk_size(max_chunk), c.first_chunk);
  }
}

TEST(ChunkAdaptation, RoundTripBands) {
  struct Case {
    uint64_t current, max_chunk, rtt_ms, next;
  };
  // Below 40 ms the size grows by 65536 (262144 to 327680), above 150 ms it falls to three
  // quarters, and the result is clamped between 65536 and the largest chunk.
  const std::vector<Case> cases = {
      {262144, 1048576, 0, 327680},
      {262144, 1048576, 39, 327680},
      {262144, 1048576, 40, 262144},    // 40 ms exactly: unchanged
      {262144, 1048576, 150, 262144},   // 150 ms exactly: unchanged
      {262144, 1048576, 151, 196608},   // three quarters
      {65536, 1048576, 151, 65536},     // never below 64 KiB
      {80000, 1048576, 500, 65536},     // 60000 raised to 64 KiB
      {1048576, 1048576, 5, 1048576},   // capped at the largest chunk
      {1000000, 1048576, 5, 1048576},
      {262144, 262144, 1, 262144},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.current) + " after " + std::to_string(c.rtt_ms) + " ms");
    EXPECT_EQ(adapt_chunk_size(c.current, c.max_chunk, c.rtt_ms), c.next);
  }
}

TEST(ChunkAdaptation, FastRoundTripsReachOneMebibyteAtTheThirteenthChunk) {
  uint64_t max_chunk = negotiate_max_chunk(1048576);
  uint64_t size = initial_chunk_size(max_chunk);
  std::vector<uint64_t> sizes{size};
  // Each fast trip adds 65536, so after twelve steps 262144 + 12 × 65536 = 1048576; sizes[11] is
  // 983040, one step short.
  for (int i = 0; i < 14; ++i) sizes.push_back(size = adapt_chunk_size(size, max_chunk, 3));
  EXPECT_EQ(sizes[0], 262144u);
  EXPECT_EQ(sizes[1], 327680u);
  EXPECT_EQ(sizes[2], 393216u);
  EXPECT_LT(sizes[11], 1048576u);
  EXPECT_EQ(sizes[12], 1048576u);  // the thirteenth chunk
  EXPECT_EQ(sizes[14], 1048576u);
}

}  // namespace
}  // namespace quillet::transfer::tcp

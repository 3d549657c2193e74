#pragma once
// Chunk sizes of an outgoing transfer. The sender offers 1 MiB, takes the
// receiver's answer (clamped) as the largest chunk, starts at 256 KiB and then
// follows the round trip of each acknowledged chunk: faster than 40 ms grows by
// 64 KiB, slower than 150 ms shrinks to three quarters, never below 64 KiB.

#include <cstdint>
#include <optional>

namespace quillet::transfer::tcp {

inline constexpr uint64_t OFFERED_CHUNK_SIZE = 1048576;
inline constexpr uint64_t DEFAULT_MAX_CHUNK = 262144;
inline constexpr uint64_t MIN_CHUNK = 65536;
inline constexpr uint64_t MAX_CHUNK = 1048576;
inline constexpr uint64_t START_CHUNK = 262144;
inline constexpr uint64_t CHUNK_STEP = 65536;
inline constexpr uint64_t FAST_ROUND_TRIP_MS = 40;
inline constexpr uint64_t SLOW_ROUND_TRIP_MS = 150;

// The largest chunk, from the chunk size of the peer's accepting answer.
constexpr uint64_t negotiate_max_chunk(std::optional<uint64_t> answered) {
  if (!answered) return DEFAULT_MAX_CHUNK;
  if (*answered < MIN_CHUNK) return MIN_CHUNK;
  if (*answered > MAX_CHUNK) return MAX_CHUNK;
  return *answered;
}

// The chunk size at the start of a transfer.
constexpr uint64_t initial_chunk_size(uint64_t max_chunk) {
  return START_CHUNK < max_chunk ? START_CHUNK : max_chunk;
}

// The next chunk size after a chunk whose acknowledgement took round_trip_ms.
constexpr uint64_t adapt_chunk_size(uint64_t current, uint64_t max_chunk, uint64_t round_trip_ms) {
  if (round_trip_ms < FAST_ROUND_TRIP_MS) {
    uint64_t grown = current + CHUNK_STEP;
    return grown < max_chunk ? grown : max_chunk;
  }
  if (round_trip_ms > SLOW_ROUND_TRIP_MS) {
    uint64_t shrunk = current * 3 / 4;
    return shrunk > MIN_CHUNK ? shrunk : MIN_CHUNK;
  }
  return current;
}

}  // namespace quillet::transfer::tcp

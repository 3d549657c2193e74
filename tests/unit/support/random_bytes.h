#pragma once
// Bytes that repeat nothing and compress to nothing, the same for the same seed.

#include <cstddef>
#include <random>
#include <string>

namespace quillet::test {

inline std::string random_bytes(std::size_t n, unsigned seed = 7) {
  std::mt19937 rng(seed);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(rng());
  return out;
}

}  // namespace quillet::test

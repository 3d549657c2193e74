// The other yardstick of the transfer benchmark: what one core's SHA-256 gives
// over the same file, with the digest the program itself uses. Every byte a
// transfer carries is hashed once on each side, on a thread of its own, so no
// transfer can go faster than one core hashes.
//
//   hash_speed FILE   reads FILE in 1 MiB pieces and hashes them; prints the
//                     bytes, the seconds spent hashing (the reads left out:
//                     the program reads and hashes on different threads) and
//                     the digest
//
// Run it after the file was read once, so that the reads come from memory.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "common/sha256.h"

namespace {

constexpr size_t kPiece = 1 << 20;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: hash_speed FILE\n");
    return 2;
  }
  int in = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    std::fprintf(stderr, "hash_speed: open: %s\n", std::strerror(errno));
    return 1;
  }
  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kPiece]);
  quillet::Sha256 digest;
  unsigned long long total = 0;
  std::chrono::steady_clock::duration hashing{};
  for (;;) {
    ssize_t k = ::read(in, buffer.get(), kPiece);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) {
      std::fprintf(stderr, "hash_speed: read: %s\n", std::strerror(errno));
      return 1;
    }
    if (k == 0) break;
    auto start = std::chrono::steady_clock::now();
    digest.update(std::span<const std::uint8_t>(buffer.get(), static_cast<size_t>(k)));
    hashing += std::chrono::steady_clock::now() - start;
    total += static_cast<unsigned long long>(k);
  }
  ::close(in);
  std::string hex = digest.finish_hex();
  std::printf("%llu %.6f %s\n", total, std::chrono::duration<double>(hashing).count(), hex.c_str());
  return 0;
}

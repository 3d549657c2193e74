// The third yardstick of the transfer benchmark: how fast the receiving folder
// takes a NEW file of the transfer's size, written as the receiving program
// writes one. On some machines filling fresh page cache is the slowest step of
// a transfer, far slower than rewriting pages a file already holds, and then it
// binds the program and a copy by scp alike while the link and the digest
// would allow more.
//
//   write_speed FOLDER BYTES   writes BYTES into a new file in FOLDER and
//                              prints the bytes and the seconds from creating
//                              the file until it has its final name; then
//                              removes it
//
// The receiver's own destination file does the work (destination_file.h): the
// same temporary name, open flags and lock, a chunk of 1 MiB at a time whose
// start is asked first (the session keeps it to undo a line that turns out to
// be no chunk), its bytes written in the pieces the session's reader hands on
// while the line arrives, then the close and the rename of the commit. Run it
// in the receiving program's node, on its download folder, after a sync, as
// the benchmark's other steps.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <system_error>

#include "transfer/files/chunking.h"
#include "transfer/files/destination_file.h"
#include "transfer/wire/framing.h"

namespace {

using quillet::transfer::tcp::DestinationFile;

int fail(const std::string& what) {
  std::fprintf(stderr, "write_speed: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: write_speed FOLDER BYTES\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const unsigned long long total = std::strtoull(argv[2], nullptr, 10);
  constexpr std::size_t chunk = quillet::transfer::tcp::MAX_CHUNK;
  constexpr std::size_t piece = quillet::transfer::tcp::kChunkPieceBytes;

  // Bytes that nothing could compress, as received files are here.
  std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[chunk]);
  std::mt19937_64 rng(std::random_device{}());
  for (std::size_t i = 0; i < chunk; ++i) bytes[i] = static_cast<std::uint8_t>(rng());
  const std::string name = "write-speed-" + std::to_string(::getpid()) + ".bin";

  auto start = std::chrono::steady_clock::now();
  auto created = DestinationFile::create(folder, name);
  if (!created) return fail("create: " + created.error());
  DestinationFile file = std::move(created).value();
  for (unsigned long long done = 0; done < total;) {
    auto at = file.position();
    if (!at) return fail("position: " + at.error());
    const std::size_t n =
        static_cast<std::size_t>(std::min<unsigned long long>(chunk, total - done));
    for (std::size_t off = 0; off < n; off += piece) {
      auto written = file.write_all(bytes.get() + off, std::min(piece, n - off));
      if (!written) return fail("write: " + written.error());
    }
    done += n;
  }
  auto committed = file.commit();
  if (!committed) return fail("commit: " + committed.error());
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::error_code ec;
  std::filesystem::remove(folder / name, ec);
  if (ec) return fail("remove: " + ec.message());
  std::printf("%llu %.6f\n", total, seconds);
  return 0;
}

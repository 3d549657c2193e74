// Throughput of the chunk hot path: a 1 MiB file piece as a `chunk` line
// (about 1.4 MB of base64), built and encoded on the sending side, read and
// decoded on the receiving side (as the whole line, and as the session's
// reader does it: piece by piece while the line arrives). Prints MB/s of piece bytes (1 MB = 10^6 B)
// and, for reference, of line bytes.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/base64.h"
#include "records/transfer_msg.h"
#include "transfer/wire/chunk_data_decoder.h"
#include "transfer/wire/framing.h"
#include "transfer/wire/plain_chunk_line.h"

using namespace quillet;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kPiece = 1048576;

template <class F>
double best_seconds(int rounds, int iterations, F&& f) {
  double best = 1e9;
  for (int r = 0; r < rounds; ++r) {
    auto t0 = Clock::now();
    for (int i = 0; i < iterations; ++i) f();
    double s = std::chrono::duration<double>(Clock::now() - t0).count() / iterations;
    if (s < best) best = s;
  }
  return best;
}

void report(const char* what, double seconds, std::size_t piece_bytes, std::size_t line_bytes) {
  std::printf("%-44s %8.0f MB/s of piece  %8.0f MB/s of line  (%.3f ms)\n", what,
              piece_bytes / seconds / 1e6, line_bytes / seconds / 1e6, seconds * 1e3);
}

volatile std::size_t sink;

}  // namespace

int main(int argc, char** argv) {
  int iterations = argc > 1 ? std::atoi(argv[1]) : 200;
  std::vector<std::uint8_t> piece(kPiece);
  std::mt19937_64 rng(42);
  for (auto& b : piece) b = static_cast<std::uint8_t>(rng());

  std::string line;
  line.reserve(2 * kPiece);
  records::append_chunk_line(line, piece);
  const std::size_t line_size = line.size();
  std::string_view text(line.data(), line.size() - 1);  // the reader trims the line feed

  // Check the round trip once before timing anything.
  std::vector<std::uint8_t> out(kPiece + 2);
  std::string scratch;
  {
    auto m = records::parse_transfer_msg_borrowed(text, scratch);
    if (!m) {
      std::fprintf(stderr, "parse failed: %s\n", m.error().c_str());
      return 1;
    }
    auto n = base64_decode_into(m->chunk_data, out);
    if (!n || *n != kPiece || std::memcmp(out.data(), piece.data(), kPiece) != 0) {
      std::fprintf(stderr, "round trip failed\n");
      return 1;
    }
  }

  std::printf("chunk line for a %zu-byte piece: %zu bytes\n", kPiece, line_size);

  double send = best_seconds(5, iterations, [&] {
    line.clear();
    records::append_chunk_line(line, piece);
    sink = line.size();
  });
  report("send: build chunk line + encode base64", send, kPiece, line_size);

  double recv = best_seconds(5, iterations, [&] {
    auto m = records::parse_transfer_msg_borrowed(text, scratch);
    auto n = base64_decode_into(m->chunk_data, out);
    sink = *n;
  });
  report("receive: read chunk line + decode base64", recv, kPiece, line_size);

  // The session's reader: the line arrives in socket-sized pieces, is checked
  // for the plain form, and its data is decoded and taken in pieces.
  constexpr std::size_t kArrival = 64 * 1024;
  transfer::tcp::PlainChunkLine plain;
  transfer::tcp::ChunkDataDecoder decoder(transfer::tcp::kChunkPieceBytes);
  std::string held;
  held.reserve(transfer::tcp::kSessionReadBuffer);
  std::size_t streamed = 0;
  auto read_as_session = [&] {
    held.clear();
    decoder.reset();
    streamed = 0;
    std::string_view rest(line);
    for (bool first = true; !rest.empty(); first = false) {
      std::string_view bytes = rest.substr(0, kArrival);
      rest.remove_prefix(bytes.size());
      if (first) bytes.remove_prefix(plain.start(bytes));
      held.append(bytes);
      plain.grew(held);
      if (decoder.decode(plain.plain_data(held), false) && decoder.ready() >= transfer::tcp::kChunkPieceBytes)
        streamed += decoder.take().size;
    }
    auto data = plain.data_size(held);
    if (!data || !decoder.decode(std::string_view(held).substr(0, *data), true)) return false;
    streamed += decoder.take().size;
    return streamed == kPiece;
  };
  if (!read_as_session()) {
    std::fprintf(stderr, "the session's reader did not decode the line\n");
    return 1;
  }
  double session = best_seconds(5, iterations, [&] { sink = read_as_session(); });
  report("receive: as the session reads it, in pieces", session, kPiece, line_size);

  std::printf("-- parts --\n");
  std::string b64;
  double enc = best_seconds(5, iterations, [&] {
    b64.clear();
    base64_encode_append(b64, piece);
    sink = b64.size();
  });
  report("base64 encode", enc, kPiece, b64.size());
  double dec = best_seconds(5, iterations, [&] { sink = *base64_decode_into(b64, out); });
  report("base64 decode", dec, kPiece, b64.size());
  double parse_view = best_seconds(5, iterations, [&] {
    sink = records::parse_transfer_msg_borrowed(text, scratch)->chunk_data.size();
  });
  report("read chunk line (data as a view)", parse_view, kPiece, line_size);
  double parse_owned = best_seconds(5, iterations, [&] {
    auto m = records::parse_transfer_msg(text);
    sink = std::get<records::Chunk>(*m).data.size();
  });
  report("read chunk line (data copied into the message)", parse_owned, kPiece, line_size);
  std::string generic;
  records::TransferMsg msg = records::Chunk{b64};
  double ser = best_seconds(5, iterations, [&] {
    generic.clear();
    records::serialize_transfer_msg(msg, generic);
    sink = generic.size();
  });
  report("serialize_transfer_msg (chunk already in base64)", ser, kPiece, line_size);
  return 0;
}

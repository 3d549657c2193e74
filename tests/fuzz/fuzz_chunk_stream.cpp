// Chunk lines read ahead of their end, against whole lines. The input scripts
// lines (chunks, near-chunks, other messages, junk) and the points where each
// arrives in pieces. Each line is read the way the session's reader reads it
// (read_peer_messages in transfer/wire/framing.cpp, followed here step by step
// on the same PlainChunkLine and ChunkDataDecoder, with a small hand-on size
// so that short inputs hand bytes on too), and the bytes handed on go into a
// file and a digest the way the receiving side treats them: written at once,
// taken back when the line turns out to be no chunk. The reference reads each
// whole line. After every line: the same lines accepted as chunks with the
// same bytes, the same messages and refusals for the rest, the same bytes in
// the file and the same digest, however many lines were taken back.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/base64.h"
#include "common/sha256.h"
#include "fuzz_check.h"
#include "records/transfer_msg.h"
#include "transfer/wire/chunk_data_decoder.h"
#include "transfer/wire/line_text.h"
#include "transfer/wire/plain_chunk_line.h"

using namespace quillet;
using namespace quillet::transfer::tcp;

namespace {

// The script: bytes taken from the front, zero once it is used up.
class Script {
 public:
  Script(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint32_t number() { return byte() | (byte() << 8) | (byte() << 16); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

std::string bytes_of(std::size_t n, std::uint8_t seed) {
  std::string out(n, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& c : out) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return out;
}

std::string encoded(const std::string& bytes) {
  return base64_encode({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

std::string chunk_line(const std::string& text) { return "{\"type\":\"chunk\",\"data\":\"" + text + "\"}"; }

// One line of the script, without its line feed (none holds one).
std::string next_line(Script& in) {
  const std::size_t size = in.byte() % 2 ? in.byte() % 8 : in.number() % 3000;
  switch (in.byte() % 6) {
    case 0: {  // a chunk as every sender writes it, maybe with trailing white space
      static constexpr const char* kTails[] = {"", "", " ", "\r", " \t ", "\r\r"};
      return chunk_line(encoded(bytes_of(size, in.byte()))) + kTails[in.byte() % std::size(kTails)];
    }
    case 1: {  // a near-chunk: one change to a chunk line
      const std::string text = encoded(bytes_of(size, in.byte()));
      std::string line = chunk_line(text);
      const std::size_t data_at = line.find("\"data\":\"") + 8;
      const std::size_t at = text.empty() ? data_at : data_at + in.number() % text.size();
      static constexpr const char* kInserts[] = {"=", "\\\"", "\\/", "!", "A", "\xc3\xa9", " ", "\\u0041", "\t", "\x80",
                                                 "\"", "}"};
      switch (in.byte() % 7) {
        case 0: line.replace(at, 1, kInserts[in.byte() % std::size(kInserts)]); break;
        case 1: line.insert(at, kInserts[in.byte() % std::size(kInserts)]); break;
        case 2: line.erase(data_at, std::min<std::size_t>(in.byte() % 4 + 1, text.size())); break;
        case 3: line.insert(line.size() - 1, ",\"x\":1"); break;
        case 4: line += "x"; break;
        case 5: line.erase(line.size() - 1 - in.byte() % 3); break;
        default: line = "{\"data\":\"" + text + "\",\"type\":\"chunk\"}"; break;
      }
      return line;
    }
    case 2: {  // another message, or a chunk in another form
      static constexpr const char* kOthers[] = {
          "{\"type\":\"ping\"}", " {\"type\":\"file_end_ack\"} ", "{ \"type\" : \"chunk\" , \"data\" : \"QUJD\" }",
          "{\"type\":\"chunk\",\"data\":\"\"}", "{\"type\":\"chunk\"}", "{\"type\":\"chunk\",\"data\":null}",
          "{\"type\":\"chunk\",\"data\":\"QUJD\",\"data\":\"QQ==\"}", "{\"type\":\"chunk\",\"data\":\"QUJD\"}{}",
          "\xe2\x80\x83{\"type\":\"chunk\",\"data\":\"QUJD\"}", "{\"type\":\"chunk\",\"data\":\"QUJD\"}\xc2\xa0"};
      return kOthers[in.byte() % std::size(kOthers)];
    }
    case 3: {  // junk, maybe behind a chunk head
      std::string junk = bytes_of(in.byte() % 40, in.byte());
      std::replace(junk.begin(), junk.end(), '\n', ' ');
      return (in.byte() % 2 ? std::string("{\"type\":\"chunk\",\"data\":\"") : std::string()) + junk;
    }
    case 4:
      return in.byte() % 2 ? "" : " \t\r";
    default: {  // the head alone, or cut short
      static constexpr const char* kHeads[] = {"{\"type\":\"chunk\",\"data\":\"", "{\"type\":\"chunk\",\"data\":\"QUJD",
                                               "{\"type\":\"chunk\",\"data\":\"QUJD\"", "{\"type\":\"chunk\",\"dat", "{"};
      return kHeads[in.byte() % std::size(kHeads)];
    }
  }
}

// What reading one line piece by piece gave.
struct Streamed {
  std::vector<std::string> ahead;  // bytes handed on before the line's end
  bool ended = false;              // ... and then its end: the line was that chunk
  bool dropped = false;            // ... and then their drop
  std::optional<std::string> chunk_data;  // the line taken as a plain chunk message, unparsed
  std::optional<std::string> whole;       // the line read the ordinary way, its head restored
};

// One line as the reader takes it: every piece appended to the reused line
// buffer (the chunk head left out), the plain data decoded as it grows and
// handed on in pieces of at least `hand_on` bytes, then the line's end.
Streamed stream_line(const std::vector<std::string_view>& pieces, std::size_t hand_on, std::string& line,
                     PlainChunkLine& chunk, ChunkDataDecoder& decoder) {
  Streamed out;
  line.clear();
  decoder.reset();
  bool handed_on = false;
  const auto take = [&] {
    DecodedBytes bytes = decoder.take();
    out.ahead.emplace_back(reinterpret_cast<const char*>(bytes.data.get()), bytes.size);
  };
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    std::string_view bytes = pieces[i];
    if (i == 0) bytes.remove_prefix(chunk.start(bytes));
    line.append(bytes);
    chunk.grew(line);
    if (decoder.decode(chunk.plain_data(line), false) && decoder.ready() >= hand_on) {
      take();
      handed_on = true;
    }
  }
  const std::optional<std::size_t> data = chunk.data_size(line);
  if (data && decoder.decode(std::string_view(line).substr(0, *data), true) && (handed_on || decoder.ready() > 0)) {
    if (decoder.ready() > 0) take();
    out.ended = true;
    return out;
  }
  out.dropped = handed_on;
  if (data) {
    out.chunk_data = line.substr(0, *data);
    return out;
  }
  chunk.restore_head(line);
  out.whole = line;
  return out;
}

// The reference: the whole line read as the reader reads a line that is no
// plain chunk. None for a line that ends the stream (not UTF-8), a blank line
// or a refused one.
std::optional<records::TransferMsg> read_whole(const std::string& line, bool& ends_stream) {
  ends_stream = !is_valid_utf8(line);
  if (ends_stream) return std::nullopt;
  const std::string_view trimmed = trim_unicode_whitespace(line);
  if (trimmed.empty()) return std::nullopt;
  auto parsed = records::parse_transfer_msg(trimmed);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// The file data a message carries, as the receiving side decodes it.
std::string file_data(const std::optional<records::TransferMsg>& msg) {
  const auto* chunk = msg ? std::get_if<records::Chunk>(&*msg) : nullptr;
  if (!chunk) return {};
  auto decoded = base64_decode(chunk->data);
  if (!decoded) return {};
  return std::string(reinterpret_cast<const char*>(decoded->data()), decoded->size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Script in(data, size);
  const std::size_t hand_on = 1 + in.byte() % 64;
  ChunkDataDecoder decoder(hand_on);
  PlainChunkLine chunk;
  std::string line;
  // The file and digest of the read-ahead path and of the reference.
  std::string file, expected;
  Sha256 digest, expected_digest;

  for (int lines = 0; lines < 16 && !in.done(); ++lines) {
    const std::string text = next_line(in) + "\n";
    std::vector<std::size_t> cuts;
    for (std::uint8_t n = in.byte() % 6; n > 0; --n) cuts.push_back(1 + in.number() % text.size());
    cuts.push_back(text.size());
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::vector<std::string_view> pieces;
    for (std::size_t from = 0, i = 0; i < cuts.size(); from = cuts[i++])
      pieces.push_back(std::string_view(text).substr(from, cuts[i] - from));

    const Streamed got = stream_line(pieces, hand_on, line, chunk, decoder);
    bool ends_stream = false;
    const std::optional<records::TransferMsg> whole = read_whole(text, ends_stream);
    const std::string carried = file_data(whole);

    // What the receiving side does with it: bytes written and hashed as they
    // come, after marking where the file and the digest stood; taken back on
    // a drop; then the message the line really was, if any.
    const std::size_t mark_size = file.size();
    Sha256 mark = digest.copy();
    for (const auto& bytes : got.ahead) {
      file += bytes;
      digest.update(bytes);
    }
    if (got.dropped) {
      file.resize(mark_size);
      digest = std::move(mark);
    }

    FUZZ_CHECK(got.ended + got.chunk_data.has_value() + got.whole.has_value() == 1);
    FUZZ_CHECK(got.ended || got.dropped || got.ahead.empty());
    if (got.ended) {
      // Accepted while it arrived: exactly a chunk whose data decodes to the
      // bytes handed on, in that order.
      FUZZ_CHECK(whole && std::holds_alternative<records::Chunk>(*whole));
      std::string ahead;
      for (const auto& bytes : got.ahead) ahead += bytes;
      FUZZ_CHECK(!ahead.empty() && ahead == carried);
    } else if (got.chunk_data) {
      // A plain chunk line handed on as a message: what the whole line reads as.
      FUZZ_CHECK(whole && *whole == records::TransferMsg(records::Chunk{*got.chunk_data}));
      // Its data did not decode to bytes: had it, the line would have ended as a chunk.
      FUZZ_CHECK(carried.empty());
    } else {
      // Read the ordinary way: the same bytes as the line that came, so the
      // same message, refusal or end of the stream.
      FUZZ_CHECK(*got.whole == text);
      file += carried;
      digest.update(carried);
    }
    expected += carried;
    expected_digest.update(carried);
    FUZZ_CHECK(file == expected);
    FUZZ_CHECK(digest.copy().finish_hex() == expected_digest.copy().finish_hex());
    if (ends_stream) break;  // the reader ends at a line that is not UTF-8
  }
  return 0;
}

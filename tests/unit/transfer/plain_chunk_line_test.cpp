// The plain chunk line seen while it arrives must never change what a line
// reads as: a line taken as plain reads as the same chunk through the full
// reader, and any other line reaches the full reader byte for byte as it came.

#include "transfer/wire/plain_chunk_line.h"

#include <gtest/gtest.h>

#include <asio.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "loopback.h"
#include "transfer/wire/framing.h"
#include "transfer/wire/inbound.h"
#include "transfer/wire/line_text.h"

namespace quillet::transfer::tcp {
namespace {

const std::string HEAD = std::string(records::CHUNK_LINE_HEAD);

// What the full reader makes of a whole line: a chunk's data, or nothing (any
// other message, a refusal, a blank line or a line that is not UTF-8).
std::optional<std::string> full_read(const std::string& line) {
  if (!is_valid_utf8(line)) return std::nullopt;
  std::optional<TransferMsg> msg;
  std::string error;
  std::string_view trimmed;
  if (parse_line(line, msg, error, trimmed) != LineParse::Message) return std::nullopt;
  auto* chunk = std::get_if<records::Chunk>(&*msg);
  if (!chunk) return std::nullopt;
  return chunk->data;
}

struct Seen {
  std::optional<std::string> plain;  // the data when taken as plain
  std::string rebuilt;               // the line handed to the full reader otherwise
};

// Feeds `line` in pieces of `piece` bytes, as the reader task does.
Seen feed(const std::string& line, std::size_t piece) {
  PlainChunkLine chunk;
  std::string buffer;
  for (std::size_t at = 0; at < line.size(); at += piece) {
    std::string_view bytes = std::string_view(line).substr(at, piece);
    if (at == 0) bytes.remove_prefix(chunk.start(bytes));
    buffer.append(bytes);
    chunk.grew(buffer);
  }
  Seen seen;
  if (auto size = chunk.data_size(buffer)) {
    seen.plain = buffer.substr(0, *size);
  } else {
    chunk.restore_head(buffer);
    seen.rebuilt = buffer;
  }
  return seen;
}

TEST(PlainChunkLine, ReadsEveryLineAsTheFullReaderDoesWhereverThePiecesEnd) {
  struct Case {
    std::string line;
    bool plain;  // taken as plain when its first piece holds the head
  } cases[] = {
      {HEAD + "QUJDRA==\"}\n", true},
      {HEAD + "QUJDRA==\"}  \t\r\n", true},
      {HEAD + "QUJDRA==\"}", true},  // the last line of a stream
      {HEAD + "\"}\n", true},        // no data at all
      {HEAD + "QU\\/D\"}\n", false},                   // an escape
      {HEAD + "Q\xC3\xA9\"}\n", false},                // non-ASCII text
      {HEAD + "Q\xFF\"}\n", false},                    // not UTF-8: the reader ends
      {HEAD + "Q\tD\"}\n", false},                     // a control character: refused
      {HEAD + "QUJD\",\"x\":1}\n", false},             // a member after data
      {HEAD + "QUJD\",\"data\":\"QQ==\"}\n", false},   // data twice: refused
      {HEAD + "QUJD\"} x\n", false},                   // trailing text: refused
      {HEAD + "QUJD\"}}\n", false},
      {HEAD + "QUJD\"\n", false},                      // never closed
      {HEAD + "QUJD\n", false},
      {HEAD + "QUJD\"}\xC2\xA0\n", false},             // Unicode space, trimmed by the full reader
      {HEAD + "QUJD\"}\x0B\n", false},
      {" " + HEAD + "QUJD\"}\n", false},               // white space before
      {"{\"type\":\"chunk\", \"data\":\"QUJD\"}\n", false},
      {"{\"type\":\"ping\"}\n", false},
      {"\n", false},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> expected = full_read(c.line);
    for (std::size_t piece = 1; piece <= c.line.size(); ++piece) {
      Seen seen = feed(c.line, piece);
      if (seen.plain) {
        EXPECT_EQ(seen.plain, expected) << c.line << " in pieces of " << piece;
      } else {
        EXPECT_EQ(seen.rebuilt, c.line) << c.line << " in pieces of " << piece;
      }
      if (c.plain && piece >= HEAD.size()) {
        EXPECT_TRUE(seen.plain.has_value()) << c.line << " in pieces of " << piece;
      }
    }
  }
}

// The reader task over a socket. A megabyte chunk line reaches the session as
// decoded bytes in pieces while it arrives, then its end; a chunk line that
// turns out otherwise after its first pieces are out is dropped and then read
// as before; every other line is read as before.
TEST(PlainChunkLine, TheReaderHandsChunkDataOnWhileTheLineArrives) {
  asio::io_context io;
  auto [a, b] = testing::socket_pair(io);
  std::vector<std::uint8_t> piece(1048576);
  for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<std::uint8_t>(i * 7 + i / 1000);
  std::string big;
  records::append_chunk_line(big, piece);
  const std::string data = big.substr(HEAD.size(), big.size() - HEAD.size() - 3);
  std::string bad = big;
  bad[bad.size() - 40] = '-';  // outside the alphabet, near the end
  std::string extra = big.substr(0, big.size() - 2) + ",\"x\":1}\n";  // a member after the data

  const std::string bytes = big + HEAD + "QU\\/D\"}\n" + "{\"type\":\"ping\"}\n" + HEAD + "\"}\r\n" + bad + extra +
                            HEAD + "QUJD\"}\n" + big;
  auto signal = std::make_shared<Signal>(io.get_executor());
  auto queue = std::make_shared<AsyncQueue<Inbound>>(io.get_executor(), 16, signal);
  asio::co_spawn(io, read_peer_messages("127.0.0.1", std::move(b), "", QueueSender<Inbound>(queue)),
                 asio::detached);
  std::thread writer([&a, &bytes] {
    asio::write(a, asio::buffer(bytes));
    a.shutdown(asio::ip::tcp::socket::shutdown_send);
  });
  // Each item as a word: "bytes", "end", "dropped", or the message; the bytes
  // of each streamed chunk gathered.
  std::vector<std::string> seen;
  std::vector<std::string> streamed;
  std::string gathered;
  testing::run_task(io, [&]() -> asio::awaitable<void> {
    while (auto item = co_await queue->pop()) {
      switch (item->kind) {
        case Inbound::Kind::ChunkBytes:
          if (seen.empty() || seen.back() != "bytes") seen.push_back("bytes");
          gathered.append(reinterpret_cast<const char*>(item->bytes.data.get()), item->bytes.size);
          break;
        case Inbound::Kind::ChunkEnd:
          seen.push_back("end");
          streamed.push_back(std::exchange(gathered, {}));
          break;
        case Inbound::Kind::ChunkDropped:
          seen.push_back("dropped");
          gathered.clear();
          break;
        case Inbound::Kind::Message:
          seen.push_back(records::transfer_msg_line(item->msg));
          break;
      }
    }
  }());
  writer.join();

  // Whether a dropped line had pieces out before it was judged depends on how
  // the socket cut the stream: "bytes" then "dropped" may come before the
  // line's message, or nothing. Never "dropped" alone.
  std::vector<std::string> judged;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    if (seen[i] == "bytes" && i + 1 < seen.size() && seen[i + 1] == "dropped") {
      ++i;
      continue;
    }
    judged.push_back(seen[i]);
  }
  const std::string piece_text(piece.begin(), piece.end());
  auto chunk_line = [](std::string text) { return records::transfer_msg_line(records::Chunk{std::move(text)}); };
  EXPECT_EQ(judged, (std::vector<std::string>{
                        "bytes", "end",                                       // big
                        chunk_line("QU/D"),                                   // an escape: read as before
                        records::transfer_msg_line(records::Ping{}),          //
                        chunk_line(""),                                       // no data
                        chunk_line(bad.substr(HEAD.size(), bad.size() - HEAD.size() - 3)),  // not base64
                        chunk_line(data),                                     // a member after the data
                        "bytes", "end",                                       // a small one
                        "bytes", "end",                                       // big again
                    }));
  ASSERT_EQ(streamed.size(), 3u);
  EXPECT_TRUE(streamed[0] == piece_text) << "the bytes of a streamed chunk are its data, decoded";
  EXPECT_EQ(streamed[1], "ABC");
  EXPECT_TRUE(streamed[2] == piece_text);
}

}  // namespace
}  // namespace quillet::transfer::tcp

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

// The reader task over a socket: a megabyte chunk line arrives as its chunk,
// and the lines around it are read as before.
TEST(PlainChunkLine, TheReaderDeliversChunkLinesAndEverythingElseAsBefore) {
  asio::io_context io;
  auto [a, b] = testing::socket_pair(io);
  std::vector<std::uint8_t> piece(1048576);
  for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<std::uint8_t>(i * 7 + i / 1000);
  std::string big;
  records::append_chunk_line(big, piece);
  const std::string bytes = big + HEAD + "QU\\/D\"}\n" + "{\"type\":\"ping\"}\n" + HEAD + "\"}\r\n" + big;

  auto signal = std::make_shared<Signal>(io.get_executor());
  auto queue = std::make_shared<AsyncQueue<TransferMsg>>(io.get_executor(), 16, signal);
  asio::co_spawn(io, read_peer_messages("127.0.0.1", std::move(b), "", QueueSender<TransferMsg>(queue)),
                 asio::detached);
  std::thread writer([&a, &bytes] {
    asio::write(a, asio::buffer(bytes));
    a.shutdown(asio::ip::tcp::socket::shutdown_send);
  });
  std::vector<TransferMsg> got;
  testing::run_task(io, [&]() -> asio::awaitable<void> {
    while (auto msg = co_await queue->pop()) got.push_back(std::move(*msg));
  }());
  writer.join();

  const std::string data = std::string(big, HEAD.size(), big.size() - HEAD.size() - 3);
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0], TransferMsg(records::Chunk{data}));
  EXPECT_EQ(got[1], TransferMsg(records::Chunk{"QU/D"}));
  EXPECT_EQ(got[2], TransferMsg(records::Ping{}));
  EXPECT_EQ(got[3], TransferMsg(records::Chunk{""}));
  EXPECT_EQ(got[4], TransferMsg(records::Chunk{data}));
}

}  // namespace
}  // namespace quillet::transfer::tcp

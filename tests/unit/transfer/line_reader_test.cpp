/*
 * Tests LineReader over a loopback socket. Lines are cut at line feeds with the feed kept, and a
 * final line without a feed is returned before Eof. The length limit counts content before the
 * feed and is reported without waiting for more bytes. Large lines come whole, and prefilled bytes
 * are read before the socket.
 */
#include "transfer/wire/line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loopback.h"

namespace quillet::transfer::tcp {
namespace {

using testing::run_task;
using testing::socket_pair;
using Status = LineReader::Status;

// The outcome of one read_line call.
struct Read {
  Status status;
  std::string line;
};

// Writes `bytes`, optionally closes the writing side, then reads lines until
// the reader reports something other than a line.
std::vector<Read> read_all(const std::string& bytes, std::size_t buffer, std::size_t max_line,
                           bool close_after = true) {
  // A fresh context per call; all bytes are written before reading, and closing the send side
  // makes the reader see Eof after the data.
  asio::io_context io;
  auto [a, b] = socket_pair(io);
  asio::write(a, asio::buffer(bytes));
  if (close_after) a.shutdown(asio::ip::tcp::socket::shutdown_send);
  LineReader reader(buffer, max_line);
  std::vector<Read> out;
  run_task(io, [&]() -> asio::awaitable<void> {
    std::string line;
    for (;;) {
      // `line` is reused across calls; each result is copied into `out`.
      Status s = co_await reader.read_line(b, line);
      out.push_back({s, line});
      // Stops at the first status that is not Line, so the last entry is Eof or TooLong.
      if (s != Status::Line) break;
    }
  }());
  return out;
}

TEST(LineReader, CutsLinesKeepsLineFeedAndReportsEnd) {
  // Small buffer so lines span several reads.
  auto reads = read_all("one\ntwo\r\n\nlast-without-feed", 4, 1000);
  // Four lines, then Eof.
  ASSERT_EQ(reads.size(), 5u);
  EXPECT_EQ(reads[0].line, "one\n");
  EXPECT_EQ(reads[1].line, "two\r\n");
  EXPECT_EQ(reads[2].line, "\n");
  EXPECT_EQ(reads[3].status, Status::Line);
  EXPECT_EQ(reads[3].line, "last-without-feed");
  EXPECT_EQ(reads[4].status, Status::Eof);
}

TEST(LineReader, LengthLimitCountsContentBeforeTheLineFeed) {
  struct Case {
    std::string bytes;
    Status first;
  } cases[] = {
      {std::string(16, 'x') + "\n", Status::Line},    // exactly the limit
      {std::string(17, 'x') + "\n", Status::TooLong},
      {std::string(17, 'x'), Status::TooLong},          // no line feed at all
  };
  for (const auto& c : cases) {
    // The 8-byte buffer is smaller than the 16-byte limit, so the limit is checked across several
    // reads; 16 bytes plus a feed pass and 17 fail.
    auto reads = read_all(c.bytes, 8, 16);
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads[0].status, c.first) << c.bytes;
  }
}

TEST(LineReader, TooLongIsSeenWithoutWaitingForTheRestOfTheLine) {
  // The writer never ends the line nor the stream: the reader must still stop.
  auto reads = read_all(std::string(5000, 'x'), 1024, 4096, /*close_after=*/false);
  // TooLong ends reading; nothing follows it.
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].status, Status::TooLong);
}

TEST(LineReader, LargeLineArrivesWhole) {
  std::string big(1'400'000, 'A');
  // A 1.4 MB line under a 4 MiB buffer and 16 MiB limit; its size includes the feed, hence the +1.
  auto reads = read_all(big + "\n{}\n", 4 * 1024 * 1024, 16 * 1024 * 1024);
  ASSERT_EQ(reads.size(), 3u);
  EXPECT_EQ(reads[0].line.size(), big.size() + 1);
  EXPECT_EQ(reads[1].line, "{}\n");
  EXPECT_EQ(reads[2].status, Status::Eof);
}

TEST(LineReader, PrefilledBytesComeFirst) {
  asio::io_context io;
  auto [a, b] = socket_pair(io);
  asio::write(a, asio::buffer(std::string("ld\nnext\n")));
  a.shutdown(asio::ip::tcp::socket::shutdown_send);
  LineReader reader(64, 1000);
  // "wor" comes before the socket's "ld\n", giving "world\n".
  reader.prefill("wor");
  std::vector<std::string> lines;
  run_task(io, [&]() -> asio::awaitable<void> {
    std::string line;
    while (co_await reader.read_line(b, line) == Status::Line) lines.push_back(line);
  }());
  EXPECT_EQ(lines, (std::vector<std::string>{"world\n", "next\n"}));
}

}  // namespace
}  // namespace quillet::transfer::tcp

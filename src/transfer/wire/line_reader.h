#pragma once
// Cuts a TCP byte stream into lines: bytes up to and including the next line
// feed, or the rest of the stream when it ends without one. The reader owns a
// fixed read buffer (allocated once, not zero-filled, so untouched pages cost
// no memory) and appends into a caller's line buffer that is reused between
// lines. A line longer than `max_line` bytes is refused as soon as that many
// bytes have arrived without a line feed, so a peer cannot make the process
// hold more than `buffer_size + max_line` bytes for one connection.
//
// A caller that wants to look at a long line while it arrives (rather than
// once it is whole) takes it piece by piece with read_piece: each piece is
// the bytes of the current line that the read buffer holds.

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace quillet::transfer::tcp {

class LineReader {
 public:
  enum class Status {
    Line,     // `line` holds one line (with its line feed unless the stream ended)
    Eof,      // the stream ended before any byte of a new line
    TooLong,  // more than max_line bytes without a line feed
    Error,    // reading failed (see error())
  };

  LineReader(std::size_t buffer_size, std::size_t max_line);

  // Empties `line` (keeping its capacity) and reads the next line into it.
  asio::awaitable<Status> read_line(asio::ip::tcp::socket& socket, std::string& line);

  // The next bytes of the current line, valid until the next call. With
  // Status::Line, `ends_line` tells whether they end it (with its line feed,
  // or as the last bytes of the stream; a line cut by the end of the stream
  // may end with an empty piece).
  struct Piece {
    std::string_view bytes;
    bool ends_line = false;
  };
  asio::awaitable<Status> read_piece(asio::ip::tcp::socket& socket, Piece& piece);

  // Bytes already taken from the socket but not yet returned as a line.
  std::string_view buffered() const {
    return std::string_view(buffer_.get() + begin_, end_ - begin_);
  }
  // Puts bytes in front of what the socket will give (bytes another reader
  // took from the same socket). Must fit in the buffer.
  void prefill(std::string_view bytes);

  const std::string& error() const { return error_; }

 private:
  std::unique_ptr<char[]> buffer_;
  std::size_t size_;
  std::size_t max_line_;
  std::size_t begin_ = 0, end_ = 0;
  std::size_t line_bytes_ = 0;  // bytes of the current line handed out so far
  bool eof_ = false;
  std::string error_;
};

}  // namespace quillet::transfer::tcp

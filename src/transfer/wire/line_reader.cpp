/*
 * Cuts a socket's byte stream into lines with one fixed buffer, whose unread bytes lie between
 * begin_ and end_. read_piece hands out the buffered bytes of the current line up to the next line
 * feed and checks line_bytes_ against the limit. It reads the socket only once the buffer is
 * empty. read_line gathers pieces into a caller's string, and prefill may put bytes in front
 * before reading starts.
 */
#include "transfer/wire/line_reader.h"

#include <algorithm>
#include <asio/experimental/as_tuple.hpp>
#include <asio/buffer.hpp>
#include <asio/error.hpp>
#include <asio/use_awaitable.hpp>
#include <cstring>

namespace quillet::transfer::tcp {

LineReader::LineReader(std::size_t buffer_size, std::size_t max_line)
    : buffer_(new char[buffer_size]), size_(buffer_size), max_line_(max_line) {}

void LineReader::prefill(std::string_view bytes) {
  if (bytes.empty()) return;
  // The prefilled bytes come before what is already buffered.
  std::size_t held = end_ - begin_;
  // Only as many bytes as the free room holds are copied in.
  std::size_t n = std::min(bytes.size(), size_ - held);
  // memmove, since the held bytes and their new place can overlap.
  std::memmove(buffer_.get() + n, buffer_.get() + begin_, held);
  std::memcpy(buffer_.get(), bytes.data(), n);
  begin_ = 0;
  end_ = n + held;
}

asio::awaitable<LineReader::Status> LineReader::read_piece(asio::ip::tcp::socket& socket, Piece& piece) {
  for (;;) {
    if (begin_ < end_) {
      const char* start = buffer_.get() + begin_;
      std::size_t avail = end_ - begin_;
      const void* nl = std::memchr(start, '\n', avail);
      // The piece includes the line feed when one is found.
      std::size_t take = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - start) + 1
                            : avail;
      // The line feed itself does not count towards the limit.
      if (line_bytes_ + take - (nl ? 1 : 0) > max_line_) co_return Status::TooLong;
      begin_ += take;
      // A line feed ends the line, so the next line's count starts at zero.
      line_bytes_ = nl ? 0 : line_bytes_ + take;
      piece = {std::string_view(start, take), nl != nullptr};
      co_return Status::Line;
    }
    // The buffer is empty: reading restarts at its front, so each read may fill all size_ bytes.
    begin_ = end_ = 0;
    if (eof_) {
      // If part of a line was handed out, an empty ending piece closes it first; the reset count
      // makes the next call return Eof.
      if (line_bytes_ == 0) co_return Status::Eof;
      line_bytes_ = 0;
      piece = {std::string_view(), true};
      co_return Status::Line;
    }
    auto [ec, n] = co_await socket.async_read_some(asio::buffer(buffer_.get(), size_),
                                                   asio::experimental::as_tuple(asio::use_awaitable));
    // A read of zero bytes without an error also counts as the end of the stream.
    if (ec == asio::error::eof || (!ec && n == 0)) {
      eof_ = true;
      continue;
    }
    if (ec) {
      error_ = ec.message();
      co_return Status::Error;
    }
    end_ = n;
  }
}

asio::awaitable<LineReader::Status> LineReader::read_line(asio::ip::tcp::socket& socket,
                                                          std::string& line) {
  line.clear();
  for (;;) {
    Piece piece;
    Status status = co_await read_piece(socket, piece);
    if (status != Status::Line) co_return status;
    line.append(piece.bytes);
    if (piece.ends_line) co_return Status::Line;
  }
}

}  // namespace quillet::transfer::tcp

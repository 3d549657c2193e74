#include "transfer/wire/framing.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <fmt/format.h>

#include <limits>

#include "platform/log.h"
#include "transfer/wire/line_reader.h"
#include "transfer/wire/line_text.h"
#include "transfer/wire/plain_chunk_line.h"

namespace quillet::transfer::tcp {

namespace {
constexpr std::string_view kPing = "{\"type\":\"ping\"}\n";
constexpr std::string_view kPong = "{\"type\":\"pong\"}\n";
constexpr std::string_view kCancel = "{\"type\":\"cancel\"}\n";
constexpr std::string_view kDisconnect = "{\"type\":\"disconnect\"}\n";
constexpr std::size_t kPreviewBytes = 120;

// Asks the socket to take as much of what is left as it can at once. Asio's
// own conditions hand the socket at most 64 KiB per call, which cut a chunk
// line of 1.4 MB into some twenty system calls, each a pass of the event loop
// while the peer waited for the rest; the socket's send buffer holds a whole
// line.
std::size_t all_at_once(const asio::error_code& ec, std::size_t) {
  return ec ? 0 : std::numeric_limits<std::size_t>::max();
}
}  // namespace

std::string_view fixed_line_text(FixedLine line) {
  switch (line) {
    case FixedLine::Ping: return kPing;
    case FixedLine::Pong: return kPong;
    case FixedLine::Cancel: return kCancel;
    case FixedLine::Disconnect: return kDisconnect;
  }
  return kPing;
}

asio::awaitable<Status> write_all(Socket& socket, std::string_view bytes) {
  auto [ec, n] = co_await asio::async_write(socket, asio::buffer(bytes.data(), bytes.size()), all_at_once,
                                            asio::experimental::as_tuple(asio::use_awaitable));
  (void)n;
  if (ec) co_return fail(ec.message());
  co_return Status{};
}

asio::awaitable<Status> write_all(Socket& socket, const std::vector<asio::const_buffer>& buffers) {
  auto [ec, n] = co_await asio::async_write(socket, buffers, all_at_once,
                                            asio::experimental::as_tuple(asio::use_awaitable));
  (void)n;
  if (ec) co_return fail(ec.message());
  co_return Status{};
}

asio::awaitable<Status> write_message_line(Socket& socket, const TransferMsg& msg) {
  std::string line;
  line.reserve(128);
  records::serialize_transfer_msg(msg, line);
  line.push_back('\n');
  co_return co_await write_all(socket, line);
}

asio::awaitable<Status> write_fixed_line(Socket& socket, FixedLine line) {
  co_return co_await write_all(socket, fixed_line_text(line));
}

LineParse parse_line(std::string_view line, std::optional<TransferMsg>& msg, std::string& error,
                     std::string_view& trimmed) {
  trimmed = trim_unicode_whitespace(line);
  if (trimmed.empty()) return LineParse::Blank;
  auto parsed = records::parse_transfer_msg(trimmed);
  if (!parsed) {
    error = parsed.error();
    return LineParse::Refused;
  }
  msg.emplace(std::move(*parsed));
  return LineParse::Message;
}

std::string parse_error_record(std::string_view ip, std::string_view error,
                               std::string_view trimmed) {
  return fmt::format("TCP JSON parse error from {}: {} | preview: {}", ip, error,
                     utf8_prefix(trimmed, kPreviewBytes));
}

namespace {

std::string fresh_line() {
  std::string line;
  line.reserve(kSessionReadBuffer);
  return line;
}

}  // namespace

asio::awaitable<void> read_peer_messages(std::string ip, Socket reader, std::string prefix,
                                         QueueSender<Inbound> inbound) {
  auto log = log::get(log::TCP);
  LineReader lines(kSessionReadBuffer, kMaxSessionLine);
  lines.prefill(prefix);
  prefix = std::string();
  std::string line = fresh_line();
  PlainChunkLine chunk;
  ChunkDataDecoder decoder(kChunkPieceBytes);
  LineReader::Piece piece;
  Inbound item;  // named, never a temporary inside a co_await (g++ 12)
  std::optional<TransferMsg> msg;
  std::string error;
  std::string_view trimmed;
  for (;;) {
    // The line piece by piece: a chunk line is checked and its data decoded
    // and handed on while it arrives, and its head is left out of the buffer.
    line.clear();
    decoder.reset();
    bool handed_on = false;  // bytes of this line went to the session
    LineReader::Status status = LineReader::Status::Line;
    for (bool first = true;; first = false) {
      // A plain statement: g++ 12 mishandles a co_await inside a loop's condition.
      status = co_await lines.read_piece(reader, piece);
      if (status != LineReader::Status::Line) break;
      std::string_view bytes = piece.bytes;
      if (first) bytes.remove_prefix(chunk.start(bytes));
      line.append(bytes);
      chunk.grew(line);
      if (decoder.decode(chunk.plain_data(line), false) && decoder.ready() >= kChunkPieceBytes) {
        const std::size_t weight = decoder.ready();
        item = Inbound::chunk_bytes(decoder.take());
        if (!co_await inbound.send(std::move(item), weight)) co_return;
        handed_on = true;
      }
      if (piece.ends_line) break;
    }
    if (status == LineReader::Status::Eof) {
      log->info("TCP connection closed by peer {}", ip);
      co_return;
    }
    if (status == LineReader::Status::Error) {
      log->error("TCP read error from {}: {}", ip, lines.error());
      co_return;
    }
    if (status == LineReader::Status::TooLong) {
      // Ends the session like any read error, so one peer cannot make the
      // process hold an unbounded line.
      log->error("TCP read error from {}: line longer than {} bytes", ip, kMaxSessionLine);
      co_return;
    }
    const std::optional<std::size_t> data = chunk.data_size(line);
    if (data && decoder.decode(std::string_view(line).substr(0, *data), true) &&
        (handed_on || decoder.ready() > 0)) {
      if (decoder.ready() > 0) {
        const std::size_t weight = decoder.ready();
        item = Inbound::chunk_bytes(decoder.take());
        if (!co_await inbound.send(std::move(item), weight)) co_return;
      }
      item = Inbound::chunk_end();
      if (!co_await inbound.send(std::move(item))) co_return;
      continue;
    }
    if (handed_on) {
      item = Inbound::chunk_dropped();
      if (!co_await inbound.send(std::move(item))) co_return;
    }
    if (data) {
      // A chunk line whose data the session decodes (and refuses) itself, or
      // that carries none: the line's buffer becomes the chunk's data; the
      // queue counts what it holds on to.
      line.resize(*data);
      const std::size_t weight = line.capacity();
      item = Inbound::message(records::Chunk{std::move(line)});
      line = fresh_line();
      if (!co_await inbound.send(std::move(item), weight)) co_return;
      continue;
    }
    chunk.restore_head(line);
    if (!is_valid_utf8(line)) {
      log->error("TCP read error from {}: stream did not contain valid UTF-8", ip);
      co_return;
    }
    msg.reset();
    switch (parse_line(line, msg, error, trimmed)) {
      case LineParse::Blank:
        continue;
      case LineParse::Refused:
        log->error(parse_error_record(ip, error, trimmed));
        continue;
      case LineParse::Message:
        break;
    }
    item = Inbound::message(std::move(*msg));
    bool delivered = co_await inbound.send(std::move(item), line.size());
    if (!delivered) co_return;  // the session has gone
  }
}

}  // namespace quillet::transfer::tcp

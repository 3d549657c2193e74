#pragma once
// Line framing of the peer protocol: every message is the compact JSON text of
// one TransferMsg followed by a line feed. This file writes lines (built or
// fixed), parses one received line, and runs the reader task that feeds a
// session with its peer's messages.

#include <asio/awaitable.hpp>
#include <asio/buffer.hpp>
#include <asio/ip/tcp.hpp>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "records/transfer_msg.h"
#include "transfer/wire/async_queue.h"
#include "transfer/wire/inbound.h"

namespace quillet::transfer::tcp {

using Socket = asio::ip::tcp::socket;
using records::TransferMsg;

// The four messages without fields, written as fixed texts.
enum class FixedLine { Ping, Pong, Cancel, Disconnect };
// The text of a fixed line, line feed included.
std::string_view fixed_line_text(FixedLine line);

// Line limits. A session line may carry a chunk of up to 1 MiB of file data as
// base64 (about 1.4 MB of text); a line more than ten times that is no honest
// message. A handshake or probe line is a few hundred bytes.
inline constexpr std::size_t kSessionReadBuffer = 4 * 1024 * 1024;
inline constexpr std::size_t kMaxSessionLine = 16 * 1024 * 1024;
inline constexpr std::size_t kHandshakeReadBuffer = 8192;
// A chunk's data is handed to the session in pieces of about this many bytes
// while its line arrives.
inline constexpr std::size_t kChunkPieceBytes = 256 * 1024;
inline constexpr std::size_t kMaxHandshakeLine = 64 * 1024;

// Writes every byte of `bytes` (or of the buffers); the error text on failure.
asio::awaitable<Status> write_all(Socket& socket, std::string_view bytes);
asio::awaitable<Status> write_all(Socket& socket, const std::vector<asio::const_buffer>& buffers);

// Serializes `msg` into a fresh buffer, appends a line feed and writes it whole.
asio::awaitable<Status> write_message_line(Socket& socket, const TransferMsg& msg);
asio::awaitable<Status> write_fixed_line(Socket& socket, FixedLine line);

// Reads the text of one received line (line feed included or not) as a
// message: the line must be valid UTF-8 (checked by the caller for session
// lines), is trimmed of Unicode white space, and an empty result is no message
// and no error. On a refusal `error` holds the reader's text and `trimmed` the
// trimmed line.
enum class LineParse { Message, Blank, Refused };
LineParse parse_line(std::string_view line, std::optional<TransferMsg>& msg, std::string& error,
                     std::string_view& trimmed);

// The reader task of a session: reads the peer's lines from `reader` (after
// the `prefix` bytes another reader already took from the same connection)
// and hands every message to `inbound` (inbound.h), the data of a chunk line
// in pieces while it arrives, waiting while the queue is full. Ends at the end
// of the stream, at a read error (a line that is not UTF-8 or too long
// included) or when the session has gone; when it ends, the session sees its
// inbound queue closed after the queued items.
asio::awaitable<void> read_peer_messages(std::string ip, Socket reader, std::string prefix,
                                         QueueSender<Inbound> inbound);

// The log text of a refused line: "TCP JSON parse error from {}: {} | preview: {}".
std::string parse_error_record(std::string_view ip, std::string_view error,
                               std::string_view trimmed);

}  // namespace quillet::transfer::tcp

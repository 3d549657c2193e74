#pragma once
// The peer message: one JSON object per line on a peer connection, its "type"
// member naming one of seventeen variants and its other members that variant's
// fields.
//
// Writing is fixed to the byte: compact, the tag member first, then every field
// in declared order, an absent optional written as null. Reading accepts what
// other peers write: members in any order (the tag anywhere), unknown members
// (ignored), optional fields left out, and also the array form
// ["tag", field values...]. It checks only the JSON form and the value types.
//
//   std::string line = transfer_msg_line(records::FileStartAck{});
//   auto msg = parse_transfer_msg(trimmed_line);
//   if (!msg) log->error("TCP JSON parse error from {}: {} | preview: {}", ip, msg.error(), ...);
//   else if (auto* chunk = std::get_if<records::Chunk>(&*msg)) ...

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.h"
#include "json/json.h"

namespace quillet::records {

// One offered file.
struct FileMeta {
  std::string name;
  std::uint64_t size = 0;
  friend bool operator==(const FileMeta&, const FileMeta&) = default;
};

// ---- the seventeen variants, in tag order (0 to 16) ----

struct ConnectionRequest {
  std::string name;
  std::string os;
  std::string mac;
  friend bool operator==(const ConnectionRequest&, const ConnectionRequest&) = default;
};
struct ConnectionResponse {
  bool accept = false;
  std::optional<std::string> status;
  friend bool operator==(const ConnectionResponse&, const ConnectionResponse&) = default;
};
struct TransferRequest {
  std::string name;
  std::vector<FileMeta> files;
  std::optional<std::uint64_t> chunk_size;
  friend bool operator==(const TransferRequest&, const TransferRequest&) = default;
};
struct TransferResponse {
  bool accept = false;
  std::optional<std::uint64_t> chunk_size;
  friend bool operator==(const TransferResponse&, const TransferResponse&) = default;
};
struct FileStart {
  std::string filename;
  std::uint64_t filesize = 0;
  std::optional<std::string> sha256;
  friend bool operator==(const FileStart&, const FileStart&) = default;
};
struct FileStartAck {
  friend bool operator==(const FileStartAck&, const FileStartAck&) = default;
};
struct Chunk {
  std::string data;  // standard base64 of one piece of the file
  friend bool operator==(const Chunk&, const Chunk&) = default;
};
struct ChunkAck {
  friend bool operator==(const ChunkAck&, const ChunkAck&) = default;
};
struct FileEnd {
  std::optional<std::string> sha256;  // 64 lower-case hex digits
  friend bool operator==(const FileEnd&, const FileEnd&) = default;
};
struct FileEndAck {
  friend bool operator==(const FileEndAck&, const FileEndAck&) = default;
};
struct Complete {
  friend bool operator==(const Complete&, const Complete&) = default;
};
struct Cancel {
  friend bool operator==(const Cancel&, const Cancel&) = default;
};
struct Disconnect {
  friend bool operator==(const Disconnect&, const Disconnect&) = default;
};
struct Ping {
  friend bool operator==(const Ping&, const Ping&) = default;
};
struct Pong {
  friend bool operator==(const Pong&, const Pong&) = default;
};
struct DiscoveryPing {
  std::optional<std::string> name;
  std::optional<std::string> os;
  std::optional<std::string> mac;
  std::optional<std::string> device_id;
  std::optional<std::uint16_t> port;
  friend bool operator==(const DiscoveryPing&, const DiscoveryPing&) = default;
};
struct DiscoveryPong {
  std::string name;
  std::string os;
  std::string mac;
  std::string device_id;
  std::optional<std::uint16_t> port;
  friend bool operator==(const DiscoveryPong&, const DiscoveryPong&) = default;
};

using TransferMsg =
    std::variant<ConnectionRequest, ConnectionResponse, TransferRequest, TransferResponse,
                 FileStart, FileStartAck, Chunk, ChunkAck, FileEnd, FileEndAck, Complete, Cancel,
                 Disconnect, Ping, Pong, DiscoveryPing, DiscoveryPong>;

// The tag texts in variant order ("connection_request" ... "discovery_pong").
inline constexpr std::string_view TRANSFER_MSG_TAGS[] = {
    "connection_request", "connection_response", "transfer_request", "transfer_response",
    "file_start",         "file_start_ack",      "chunk",            "chunk_ack",
    "file_end",           "file_end_ack",        "complete",         "cancel",
    "disconnect",         "ping",                "pong",             "discovery_ping",
    "discovery_pong"};

// The tag text of a message.
inline std::string_view tag_of(const TransferMsg& msg) { return TRANSFER_MSG_TAGS[msg.index()]; }

// Appends the compact JSON text of `msg` (no line feed).
void serialize_transfer_msg(const TransferMsg& msg, std::string& out);
// The whole line: the JSON text and one line feed, in a buffer that starts with
// room for 128 bytes.
std::string transfer_msg_line(const TransferMsg& msg);

// Reads the text of one line (line feed and surrounding white space already
// removed) into a message, or refuses it with the reader's text, e.g.
// "missing field `data`" or "unknown variant `x`, expected one of ... at line 1 column 12".
Result<TransferMsg> parse_transfer_msg(std::string_view text);

// The four messages without fields, written as fixed lines (line feed included).
inline constexpr std::string_view PING_LINE = "{\"type\":\"ping\"}\n";              // 16 bytes
inline constexpr std::string_view PONG_LINE = "{\"type\":\"pong\"}\n";              // 16 bytes
inline constexpr std::string_view CANCEL_LINE = "{\"type\":\"cancel\"}\n";          // 18 bytes
inline constexpr std::string_view DISCONNECT_LINE = "{\"type\":\"disconnect\"}\n";  // 22 bytes

// The JSON object value of one FileMeta ({"name","size"}), for payloads built
// as generic values.
json::Value to_value(const FileMeta& file);

// ---- chunk hot path ----------------------------------------------------------
// A piece of 1 MiB travels as a line of about 1.4 MB; these avoid copying it.

// A chunk line is its head, the piece in base64, and its tail (line feed
// included): byte for byte transfer_msg_line(Chunk{base64_encode(piece)}).
inline constexpr std::string_view CHUNK_LINE_HEAD = "{\"type\":\"chunk\",\"data\":\"";
inline constexpr std::string_view CHUNK_LINE_TAIL = "\"}\n";
constexpr std::size_t chunk_line_size(std::size_t piece_bytes) {
  return CHUNK_LINE_HEAD.size() + (piece_bytes + 2) / 3 * 4 + CHUNK_LINE_TAIL.size();
}

// Writes the chunk line of `piece` at `out`, chunk_line_size(piece.size())
// bytes, the base64 text straight into place.
void write_chunk_line(char* out, std::span<const std::uint8_t> piece);
// Appends the chunk line of `piece` to `out`.
void append_chunk_line(std::string& out, std::span<const std::uint8_t> piece);

// Reads one line like parse_transfer_msg, with the same acceptance and
// refusals, but a `chunk` message's data is not copied into the message: the
// message holds an empty Chunk and `chunk_data` views the data inside `text`
// (or inside `scratch` when the data holds escapes). Any other message is
// returned whole, with chunk_data empty.
struct BorrowedMsg {
  TransferMsg msg;
  std::string_view chunk_data;
};
Result<BorrowedMsg> parse_transfer_msg_borrowed(std::string_view text, std::string& scratch);

}  // namespace quillet::records

#pragma once
// The lines the sending and receiving sides write, byte for byte as peers
// expect them: compact JSON, the tag first, every field in declared order (an
// absent optional as null), one line feed.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::transfer::tcp {

struct OfferedFile {
  std::string name;
  uint64_t size = 0;
  friend bool operator==(const OfferedFile&, const OfferedFile&) = default;
};

inline constexpr std::string_view FILE_START_ACK_LINE = "{\"type\":\"file_start_ack\"}\n";
inline constexpr std::string_view CHUNK_ACK_LINE = "{\"type\":\"chunk_ack\"}\n";
inline constexpr std::string_view FILE_END_ACK_LINE = "{\"type\":\"file_end_ack\"}\n";
inline constexpr std::string_view COMPLETE_LINE = "{\"type\":\"complete\"}\n";
inline constexpr std::string_view CANCEL_LINE = "{\"type\":\"cancel\"}\n";
inline constexpr std::string_view REFUSE_TRANSFER_LINE = "{\"type\":\"transfer_response\",\"accept\":false,\"chunk_size\":null}\n";

// The two ends of a chunk line; the base64 text goes between them.
inline constexpr std::string_view CHUNK_LINE_HEAD = "{\"type\":\"chunk\",\"data\":\"";
inline constexpr std::string_view CHUNK_LINE_TAIL = "\"}\n";

std::string transfer_request_line(std::string_view name, const std::vector<OfferedFile>& files, uint64_t chunk_size);
std::string file_start_line(std::string_view filename, uint64_t filesize);
std::string file_end_line(std::string_view sha256_hex);

}  // namespace quillet::transfer::tcp

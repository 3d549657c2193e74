// Peer lines: every accepted line writes back to text that reads as the same
// message and writes identically again; the chunk hot path agrees with the
// owning reader on every line, refusals included.

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "json/json.h"
#include "records/transfer_msg.h"

using namespace quillet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto msg = records::parse_transfer_msg(text);
  std::string scratch;
  auto borrowed = records::parse_transfer_msg_borrowed(text, scratch);
  FUZZ_CHECK(msg.ok() == borrowed.ok());
  if (!msg.ok()) {
    FUZZ_CHECK(!msg.error().empty());
    FUZZ_CHECK(msg.error() == borrowed.error());
    return 0;
  }
  if (const auto* chunk = std::get_if<records::Chunk>(&*msg)) {
    FUZZ_CHECK(std::holds_alternative<records::Chunk>(borrowed->msg));
    FUZZ_CHECK(chunk->data == borrowed->chunk_data);
  } else {
    FUZZ_CHECK(*msg == borrowed->msg);
  }
  // An accepted line is one well-formed JSON value.
  FUZZ_CHECK(json::parse(text).ok());

  std::string line;
  records::serialize_transfer_msg(*msg, line);
  auto again = records::parse_transfer_msg(line);
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(*again == *msg);
  std::string line2;
  records::serialize_transfer_msg(*again, line2);
  FUZZ_CHECK(line == line2);
  FUZZ_CHECK(records::transfer_msg_line(*msg) == line + "\n");
  return 0;
}

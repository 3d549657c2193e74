#pragma once
// What the reader task hands its session, in the order of the stream: the
// peer's messages, and the file data of a chunk line while the line is still
// arriving, so that the session can write the first bytes of a chunk before
// its last bytes are in.
//
// A chunk line read ahead comes as one or more ChunkBytes items followed by
// ChunkEnd: the line was a valid chunk and its data decodes to exactly those
// bytes, in that order. If the line turns out to be anything else (its data
// not valid base64, the line not a valid message), ChunkDropped follows the
// bytes instead: they never were a chunk's data, and what the line really is
// comes next as an ordinary item (or nothing, for a line that is refused).

#include "records/transfer_msg.h"
#include "transfer/wire/chunk_data_decoder.h"

namespace quillet::transfer::tcp {

struct Inbound {
  enum class Kind { Message, ChunkBytes, ChunkEnd, ChunkDropped };
  Kind kind = Kind::Message;
  records::TransferMsg msg;  // Message
  DecodedBytes bytes;        // ChunkBytes

  static Inbound message(records::TransferMsg m) { return {Kind::Message, std::move(m), {}}; }
  static Inbound chunk_bytes(DecodedBytes b) { return {Kind::ChunkBytes, {}, std::move(b)}; }
  static Inbound chunk_end() { return {Kind::ChunkEnd, {}, {}}; }
  static Inbound chunk_dropped() { return {Kind::ChunkDropped, {}, {}}; }
};

}  // namespace quillet::transfer::tcp

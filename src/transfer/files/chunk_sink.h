#pragma once
// What happens to the data of one received chunk, on the pool for blocking
// work: the base64 text is decoded in place inside the message's own text,
// the bytes are added to the file's digest and written to the destination
// file. A large chunk is decoded in two halves at once, and its digest is
// computed while it is written, so that the acknowledgement, which waits for
// all of it, comes sooner.

#include <cstddef>
#include <string>

#include "common/sha256.h"
#include "transfer/files/destination_file.h"

namespace quillet::transfer::tcp {

struct ChunkOutcome {
  std::string decode_error;  // the decoder's refusal; nothing else was done then
  size_t bytes = 0;          // bytes decoded
  bool written = false;      // all of them written to the file
  std::string write_error;
};

// `hasher` and `file` may be absent (null, or a file that is not open): the
// bytes are then not hashed or not written.
ChunkOutcome absorb_chunk(std::string& data, Sha256* hasher, DestinationFile* file);

}  // namespace quillet::transfer::tcp

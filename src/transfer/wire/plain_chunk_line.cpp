/*
 * Judges, line by line, whether a line is a chunk line in plain form. The state moves from InData
 * to AfterData or NotPlain, and scanned_ and quote_ are offsets into a line buffer that starts
 * after the head.
 */
#include "transfer/wire/plain_chunk_line.h"

#include "json/scan.h"
#include "records/transfer_msg.h"

namespace quillet::transfer::tcp {

namespace {

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::size_t PlainChunkLine::start(std::string_view first_piece) {
  // Offsets are reset for each line, so a former line's positions never carry over.
  scanned_ = quote_ = 0;
  const std::string_view head = records::CHUNK_LINE_HEAD;
  // A first piece shorter than the head counts as not a chunk, even if later pieces complete the
  // head.
  if (first_piece.size() >= head.size() && first_piece.substr(0, head.size()) == head) {
    state_ = State::InData;
    return head.size();
  }
  state_ = State::NotChunk;
  return 0;
}

void PlainChunkLine::grew(const std::string& line) {
  // The data text is checked from where the last look stopped.
  if (state_ != State::InData) return;
  const char* base = line.data();
  const char* end = base + line.size();
  // Scanning resumes at scanned_, so each data byte is checked once over all pieces.
  const char* p = json::detail::find_read_special(base + scanned_, end);
  scanned_ = static_cast<std::size_t>(p - base);
  if (p == end) return;
  if (*p == '"') {
    state_ = State::AfterData;
    quote_ = scanned_;
  } else {
    state_ = State::NotPlain;  // an escape, a control character or a byte above 0x7F
  }
}

std::optional<std::size_t> PlainChunkLine::data_size(const std::string& line) const {
  if (state_ != State::AfterData) return std::nullopt;
  std::string_view rest = std::string_view(line).substr(quote_);
  // After the closing quote only "}" and then ASCII spaces may follow; for example, a rest of
  // "}\r\n gives quote_.
  if (rest.size() < 2 || rest[0] != '"' || rest[1] != '}') return std::nullopt;
  for (char c : rest.substr(2))
    if (!is_ascii_space(c)) return std::nullopt;
  return quote_;
}

std::string_view PlainChunkLine::plain_data(const std::string& line) const {
  // While InData, the first scanned_ bytes are known to be plain, and the decoder may take them.
  if (state_ == State::InData) return std::string_view(line).substr(0, scanned_);
  if (state_ == State::AfterData) return std::string_view(line).substr(0, quote_);
  return {};
}

void PlainChunkLine::restore_head(std::string& line) const {
  // start left the head out of the buffer for every state but NotChunk.
  if (state_ != State::NotChunk) line.insert(0, records::CHUNK_LINE_HEAD);
}

}  // namespace quillet::transfer::tcp

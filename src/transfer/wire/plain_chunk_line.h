#pragma once
// A chunk line in the plain form every sender of this program writes,
// recognized while it arrives so that the reader does no work on its 1.4 MB
// once the line is whole, and hands the line's own buffer on as the chunk's
// data instead of copying it:
//
//   {"type":"chunk","data":"<text>"}  then only spaces, tabs, CR, LF
//
// where <text> holds no double quote, backslash, control character or byte
// above 0x7F. Such a line is valid UTF-8 and its trimmed text reads as exactly
// Chunk{<text>}, so nothing a peer sees changes. Any other line (a head that
// arrived in a piece too short to judge, escapes, non-ASCII bytes, members
// after "data", other white space) is not plain: it goes through the full
// line check and reader as before.
//
// Use per line: start() on its first piece (it says how many head bytes to
// leave out of the line buffer), grew() after each append, data_size() once the
// line is whole; restore_head() puts the head back for the full reader.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillet::transfer::tcp {

class PlainChunkLine {
 public:
  // The first piece of a new line: how many of its bytes to leave out (the
  // chunk head when the piece starts with it, else 0).
  std::size_t start(std::string_view first_piece);
  // `line` grew by another piece.
  void grew(const std::string& line);
  // The whole line (without the head left out): the size of the data text at
  // its start when the line is plain.
  std::optional<std::size_t> data_size(const std::string& line) const;
  // Puts the head left out back in front of `line`.
  void restore_head(std::string& line) const;

  // While the line arrives: the part of its data text known to be plain so far
  // (empty once the line can no longer be plain).
  std::string_view plain_data(const std::string& line) const;

 private:
  enum class State { NotChunk, InData, AfterData, NotPlain };
  State state_ = State::NotChunk;
  std::size_t scanned_ = 0;  // bytes of the data text checked so far
  std::size_t quote_ = 0;    // where the data text's closing quote stands
};

}  // namespace quillet::transfer::tcp

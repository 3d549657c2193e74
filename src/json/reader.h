#pragma once
// A pull reader over one JSON text, for code that reads straight into its own
// types and for hot paths: strings without escapes are handed out as views into
// the text, nothing is allocated per character, and large strings are scanned
// sixteen bytes at a time.
//
// Every read_* call returns false on failure and records the first refusal
// (its short text and where reading stopped); after a failure every further
// call fails too. error_message() gives "<text> at line L column C".
//
//   json::Reader r(text);
//   if (!r.begin_object()) return fail(r.error_message());
//   std::string scratch;
//   std::string_view key;
//   while (r.next_member(key, scratch)) {
//     if (key == "x") { json::Number n; if (!r.read_number(n)) break; ... }
//     else if (!r.skip_value()) break;
//   }
//   if (r.failed() || !r.finish()) return fail(r.error_message());

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/json.h"

namespace quillet::json {

// A number as read: its kind is decided by how it is written.
struct Number {
  enum class Kind : std::uint8_t { U64, I64, Float };
  Kind kind = Kind::U64;
  std::uint64_t u = 0;  // Kind::U64: any integer >= 0 that fits
  std::int64_t i = 0;   // Kind::I64: a negative integer that fits
  double f = 0;         // Kind::Float: fraction, exponent, or an integer out of range
};

// What the next value is, judged by its first byte.
enum class Token : std::uint8_t { Null, Bool, Number, String, Array, Object, End, Invalid };

class Reader {
 public:
  explicit Reader(std::string_view text) noexcept : text_(text) {}

  std::string_view text() const noexcept { return text_; }
  // Offset of the next unread byte.
  std::size_t offset() const noexcept { return pos_; }
  // Nesting depth of the arrays and objects currently open.
  int depth() const noexcept { return depth_; }

  // Skips white space and tells what comes next, consuming nothing else.
  Token peek() noexcept;

  bool read_null();
  bool read_bool(bool& out);
  bool read_number(Number& out);
  // A string: `out` views the text when the string holds no escape, else the
  // decoded characters, which are written into `scratch` (replacing its
  // content). The view stays valid while the text and `scratch` live unchanged.
  bool read_string(std::string_view& out, std::string& scratch);
  // Reads any value into an owned Value.
  bool read_value(Value& out);
  // Reads any value and forgets it (the text must still be well formed).
  bool skip_value();

  // Containers. begin_* consumes the opening bracket; next_* then returns true
  // when another element (or member, whose key and colon it reads) follows, and
  // false once the closing bracket has been consumed or on failure (check
  // failed()). Every element must be read or skipped before the next call.
  bool begin_array();
  bool next_element();
  bool begin_object();
  bool next_member(std::string_view& key, std::string& scratch);

  // Skips trailing white space; anything else left is "trailing characters".
  bool finish();

  // ---- refusals ----
  bool failed() const noexcept { return failed_; }
  const std::string& error_text() const noexcept { return error_; }
  std::size_t error_offset() const noexcept { return error_at_; }
  // "<text> at line L column C".
  std::string error_message() const;
  // Records a refusal of the caller's own (a type or field check) at the byte
  // just consumed; the first refusal is kept. Always returns false.
  bool fail(std::string text);
  // The same at a given offset: the offending byte, or text().size() for the
  // end of the text.
  bool fail_at(std::string text, std::size_t offset);
  // Line (from 1) and column for an offset: the 1-based position of that byte
  // within its line, or at the end of the text the length of the last line.
  std::pair<std::size_t, std::size_t> line_column(std::size_t offset) const noexcept;

 private:
  void skip_ws() noexcept;
  bool expect_literal(std::string_view word);
  bool scan_string(std::string_view& out, std::string& scratch);
  bool decode_escapes(std::size_t start, std::string& scratch, std::string_view& out);
  bool push_depth();
  bool read_value_at(Value& out);
  bool skip_value_at();

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  bool first_[kMaxDepth + 2] = {};
  bool failed_ = false;
  std::string error_;
  std::size_t error_at_ = 0;
};

// Descriptions used in refusals, as json::describe gives them for values.
std::string describe_number(const Number& n);
std::string describe_string(std::string_view text);
// A floating-point number in its shortest exact-round-trip digits, written out
// without exponent, a whole number with ".0" ("1.0", "0.001", "1e21" as
// "1000000000000000000000.0").
std::string float_text(double d);

}  // namespace quillet::json

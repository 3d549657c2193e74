/*
 * Implements the pull reader behind json::Reader: the caller asks for the kind of value it expects
 * next, the reader classifies the next non-white-space byte, consumes that value or refuses it.
 * Arrays and objects are walked with begin_array/next_element and begin_object/next_member, while
 * depth_ and first_ track each open level and whether a comma is due. The first failure is kept
 * with its byte offset and sticks, so later calls return false; error_message turns the offset
 * into a line and column. read_value and skip_value build or discard whole values through the same
 * calls, and finish refuses trailing text.
 */
#include "json/reader.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "json/scan.h"

namespace quillet::json {

namespace {

// Refusal texts for input that ends inside a value, string, array or object; each is reported at
// the end of the input.
constexpr const char* kEofValue = "EOF while parsing a value";
constexpr const char* kEofString = "EOF while parsing a string";
constexpr const char* kEofList = "EOF while parsing a list";
constexpr const char* kEofObject = "EOF while parsing an object";

// Only these four bytes are JSON white space; a form feed or vertical tab between tokens makes the
// text invalid.
bool is_ws(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Both cases of hex digit are accepted; -1 marks any other byte, which read_hex4 refuses as an
// invalid escape.
int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Encodes one code point as one to four UTF-8 bytes, e.g. 0xE9 becomes 0xC3 0xA9 (3 and 0x29 under
// the 110 and 10 prefixes). decode_escapes passes only values up to 0x10FFFF that are not
// surrogates.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

void Reader::skip_ws() noexcept {
  while (pos_ < text_.size() && is_ws(text_[pos_])) ++pos_;
}

// Classifies by the first byte alone: 'n' means null and 't' or 'f' a boolean before the word is
// checked, so "nope" fails later in expect_literal. pos_ is left on that byte; End means only
// white space remained.
Token Reader::peek() noexcept {
  skip_ws();
  if (pos_ >= text_.size()) return Token::End;
  switch (text_[pos_]) {
    case 'n': return Token::Null;
    case 't':
    case 'f': return Token::Bool;
    case '"': return Token::String;
    case '[': return Token::Array;
    case '{': return Token::Object;
    default: return text_[pos_] == '-' || is_digit(text_[pos_]) ? Token::Number : Token::Invalid;
  }
}

// Reports the last consumed byte, one before pos_, or offset 0 when nothing was consumed.
bool Reader::fail(std::string text) { return fail_at(std::move(text), pos_ > 0 ? pos_ - 1 : 0); }

bool Reader::fail_at(std::string text, std::size_t offset) {
  // Only the first refusal is kept, so a caller that goes on after a failure cannot overwrite its
  // message or offset.
  if (!failed_) {
    failed_ = true;
    error_ = std::move(text);
    error_at_ = offset;
  }
  return false;
}

std::pair<std::size_t, std::size_t> Reader::line_column(std::size_t offset) const noexcept {
  if (offset > text_.size()) offset = text_.size();
  std::size_t line = 1, line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  std::size_t column = offset - line_start + (offset < text_.size() ? 1 : 0);
  return {line, column};
}

std::string Reader::error_message() const {
  auto [line, column] = line_column(error_at_);
  return error_ + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// pos_ is at the word's first byte, which peek matched; a differing byte is refused as "expected
// ident" at that byte.
bool Reader::expect_literal(std::string_view word) {
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (pos_ >= text_.size()) return fail_at(kEofValue, text_.size());
    if (text_[pos_] != word[i]) return fail_at("expected ident", pos_);
    ++pos_;
  }
  return true;
}

bool Reader::read_null() {
  if (failed_) return false;
  Token t = peek();
  if (t != Token::Null) {
    if (t == Token::End) return fail_at(kEofValue, pos_);
    // Invalid means no JSON value can start here; any other token is a valid value of the wrong
    // kind.
    return fail_at(t == Token::Invalid ? "expected value" : "expected null", pos_);
  }
  return expect_literal("null");
}

bool Reader::read_bool(bool& out) {
  if (failed_) return false;
  Token t = peek();
  if (t != Token::Bool) {
    if (t == Token::End) return fail_at(kEofValue, pos_);
    return fail_at(t == Token::Invalid ? "expected value" : "expected boolean", pos_);
  }
  out = text_[pos_] == 't';
  return expect_literal(out ? "true" : "false");
}

bool Reader::read_number(Number& out) {
  if (failed_) return false;
  Token t = peek();
  if (t != Token::Number) {
    if (t == Token::End) return fail_at(kEofValue, pos_);
    return fail_at(t == Token::Invalid ? "expected value" : "expected number", pos_);
  }
  const std::size_t start = pos_;
  const std::size_t n = text_.size();
  bool negative = false;
  if (text_[pos_] == '-') {
    negative = true;
    ++pos_;
  }
  if (pos_ >= n) return fail_at(kEofValue, n);
  std::uint64_t mag = 0;
  bool overflow = false;
  // A leading zero must stand alone: "0" and "0.5" pass, while "01" is refused at its second
  // digit.
  if (text_[pos_] == '0') {
    ++pos_;
    if (pos_ < n && is_digit(text_[pos_])) return fail_at("invalid number", pos_);
  } else if (is_digit(text_[pos_])) {
    while (pos_ < n && is_digit(text_[pos_])) {
      unsigned d = static_cast<unsigned>(text_[pos_] - '0');
      // mag * 10 + d exceeds 2^64 - 1 exactly when mag > (UINT64_MAX - d) / 10; the overflow is
      // only flagged, the digits are still consumed, and the text is then read as a float.
      if (mag > (UINT64_MAX - d) / 10) overflow = true;
      mag = mag * 10 + d;
      ++pos_;
    }
  } else {
    return fail_at("invalid number", pos_);
  }
  bool integer = true;
  // A fraction and an exponent each need a digit: "1." and "1e" end as EOF errors, "1.x" and
  // "1e+x" are refused at the bad byte.
  if (pos_ < n && text_[pos_] == '.') {
    integer = false;
    ++pos_;
    if (pos_ >= n) return fail_at(kEofValue, n);
    if (!is_digit(text_[pos_])) return fail_at("invalid number", pos_);
    while (pos_ < n && is_digit(text_[pos_])) ++pos_;
  }
  if (pos_ < n && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    integer = false;
    ++pos_;
    if (pos_ < n && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (pos_ >= n) return fail_at(kEofValue, n);
    if (!is_digit(text_[pos_])) return fail_at("invalid number", pos_);
    while (pos_ < n && is_digit(text_[pos_])) ++pos_;
  }
  if (integer && !overflow) {
    if (!negative || mag == 0) {
      out = Number{Number::Kind::U64, mag, 0, 0};
      return true;
    }
    // A negative integer fits int64_t down to -2^63; the unsigned 0 - mag converts to the negative
    // value, so mag 2^63 gives INT64_MIN. Larger magnitudes go on to floating point.
    if (mag <= (std::uint64_t{1} << 63)) {
      out = Number{Number::Kind::I64, 0, static_cast<std::int64_t>(0 - mag), 0};
      return true;
    }
  }
  // Floating point: a fraction, an exponent, or an integer beyond 64 bits.
  double d = 0;
  const char* first = text_.data() + start;
  const char* last = text_.data() + pos_;
  // from_chars reads the same span, sign included; since the grammar was checked above, any other
  // error or a partial read is refused as invalid.
  auto [ptr, ec] = std::from_chars(first, last, d);
  if (ec == std::errc::result_out_of_range) {
    // Too large is refused; too small is zero. Estimate the decimal magnitude
    // from the digits and the exponent to tell the two apart.
    const char* p = first + (negative ? 1 : 0);
    long long magnitude = 0;
    long long int_digits = 0;
    while (p < last && is_digit(*p)) {
      // Integer digits count from the first nonzero one, so a lone "0" counts none and the
      // fraction's zeros decide the magnitude.
      if (int_digits > 0 || *p != '0') ++int_digits;
      ++p;
    }
    long long frac_zeros = 0;
    if (p < last && *p == '.') {
      ++p;
      while (p < last && *p == '0') {
        ++frac_zeros;
        ++p;
      }
      while (p < last && is_digit(*p)) ++p;
    }
    long long exponent = 0;
    if (p < last && (*p == 'e' || *p == 'E')) {
      ++p;
      bool eneg = false;
      if (*p == '+' || *p == '-') eneg = *p++ == '-';
      while (p < last) {
        // Exponent digits stop accumulating past 10^8, which keeps the sum below from overflowing.
        if (exponent < 100000000) exponent = exponent * 10 + (*p - '0');
        ++p;
      }
      if (eneg) exponent = -exponent;
    }
    // The decimal exponent of the leading significant digit: integer digits minus one, or minus
    // one more than the zeros after the point, plus the written exponent. "1e400" gives 400 and is
    // refused; "0.001e-400" gives -(2 + 1) - 400 = -403 and becomes a signed zero.
    magnitude = (int_digits > 0 ? int_digits - 1 : -(frac_zeros + 1)) + exponent;
    if (magnitude > 0) return fail_at("number out of range", pos_ - 1);
    d = negative ? -0.0 : 0.0;
  } else if (ec != std::errc() || ptr != last) {
    return fail_at("invalid number", start);
  }
  out = Number{Number::Kind::Float, 0, 0, d};
  return true;
}

bool Reader::read_string(std::string_view& out, std::string& scratch) {
  if (failed_) return false;
  Token t = peek();
  if (t != Token::String) {
    if (t == Token::End) return fail_at(kEofValue, pos_);
    return fail_at(t == Token::Invalid ? "expected value" : "expected string", pos_);
  }
  return scan_string(out, scratch);
}

// pos_ is at the opening quote.
bool Reader::scan_string(std::string_view& out, std::string& scratch) {
  const char* base = text_.data();
  const char* end = base + text_.size();
  const std::size_t start = ++pos_;
  const char* p = base + pos_;
  for (;;) {
    // Each byte find_read_special stops on is the closing quote, a backslash, a control byte, or
    // the start of a UTF-8 sequence whose length is checked.
    p = detail::find_read_special(p, end);
    if (p == end) return fail_at(kEofString, text_.size());
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"') {
      // Without escapes the result views the input itself, valid as long as the input text;
      // scratch is untouched.
      out = std::string_view(base + start, static_cast<std::size_t>(p - (base + start)));
      pos_ = static_cast<std::size_t>(p - base) + 1;
      return true;
    }
    if (c == '\\') {
      pos_ = static_cast<std::size_t>(p - base);
      return decode_escapes(start, scratch, out);
    }
    if (c < 0x20) {
      return fail_at("control character (\\u0000-\\u001F) found while parsing a string",
                     static_cast<std::size_t>(p - base));
    }
    std::size_t len = detail::utf8_sequence_length(p, end);
    if (len == 0) return fail_at("invalid UTF-8", static_cast<std::size_t>(p - base));
    p += len;
  }
}

// pos_ is at the first backslash; the plain run [start, pos_) precedes it.
bool Reader::decode_escapes(std::size_t start, std::string& scratch, std::string_view& out) {
  const char* base = text_.data();
  const char* end = base + text_.size();
  const std::size_t n = text_.size();
  // The plain run before the first backslash is copied first; out finally views scratch, so the
  // caller must keep scratch alive while using out.
  scratch.assign(base + start, pos_ - start);
  // Reads exactly four hex digits into cp and advances pos_; a short or non-hex run fails.
  auto read_hex4 = [&](std::uint32_t& cp) -> bool {
    cp = 0;
    for (int i = 0; i < 4; ++i) {
      if (pos_ >= n) return fail_at(kEofString, n);
      int h = hex_value(text_[pos_]);
      if (h < 0) return fail_at("invalid escape", pos_);
      cp = cp * 16 + static_cast<std::uint32_t>(h);
      ++pos_;
    }
    return true;
  };
  for (;;) {
    const char* p = base + pos_;
    const char* q = detail::find_read_special(p, end);
    scratch.append(p, q);
    pos_ = static_cast<std::size_t>(q - base);
    if (q == end) return fail_at(kEofString, n);
    unsigned char c = static_cast<unsigned char>(*q);
    if (c == '"') {
      ++pos_;
      out = scratch;
      return true;
    }
    if (c < 0x20) return fail_at("control character (\\u0000-\\u001F) found while parsing a string", pos_);
    if (c >= 0x80) {
      std::size_t len = detail::utf8_sequence_length(q, end);
      if (len == 0) return fail_at("invalid UTF-8", pos_);
      scratch.append(q, len);
      pos_ += len;
      continue;
    }
    // A backslash.
    ++pos_;
    if (pos_ >= n) return fail_at(kEofString, n);
    char e = text_[pos_++];
    switch (e) {
      case '"': scratch.push_back('"'); break;
      case '\\': scratch.push_back('\\'); break;
      case '/': scratch.push_back('/'); break;
      case 'b': scratch.push_back('\b'); break;
      case 'f': scratch.push_back('\f'); break;
      case 'n': scratch.push_back('\n'); break;
      case 'r': scratch.push_back('\r'); break;
      case 't': scratch.push_back('\t'); break;
      case 'u': {
        std::uint32_t cp;
        if (!read_hex4(cp)) return false;
        // A low surrogate with no high one before it is refused at the escape's last digit.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail_at("lone trailing surrogate in hex escape", pos_ - 1);
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (pos_ >= n) return fail_at(kEofString, n);
          if (text_[pos_] != '\\') return fail_at("lone leading surrogate in hex escape", pos_);
          if (pos_ + 1 >= n) return fail_at(kEofString, n);
          if (text_[pos_ + 1] != 'u') return fail_at("lone leading surrogate in hex escape", pos_ + 1);
          pos_ += 2;
          std::uint32_t low;
          if (!read_hex4(low)) return false;
          if (low < 0xDC00 || low > 0xDFFF) return fail_at("lone leading surrogate in hex escape", pos_ - 1);
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(scratch, cp);
        break;
      }
      // Any other escaped character, such as \x or \', is refused at that character.
      default: return fail_at("invalid escape", pos_ - 1);
    }
  }
}

// pos_ is on the bracket, which is consumed here; once 127 levels are open another is refused, and
// first_ at the new level records that no element has been read yet.
bool Reader::push_depth() {
  if (depth_ >= kMaxDepth) return fail_at("recursion limit exceeded", pos_);
  ++depth_;
  first_[depth_] = true;
  ++pos_;
  return true;
}

bool Reader::begin_array() {
  if (failed_) return false;
  Token t = peek();
  if (t != Token::Array) {
    if (t == Token::End) return fail_at(kEofValue, pos_);
    return fail_at(t == Token::Invalid ? "expected value" : "expected `[`", pos_);
  }
  return push_depth();
}

bool Reader::begin_object() {
  if (failed_) return false;
  Token t = peek();
  if (t != Token::Object) {
    if (t == Token::End) return fail_at(kEofValue, pos_);
    return fail_at(t == Token::Invalid ? "expected value" : "expected `{`", pos_);
  }
  return push_depth();
}

// true means an element follows with pos_ before it; false means either the bracket was consumed
// and depth_ dropped, or a failure, which callers tell apart by failed_ after their loop.
bool Reader::next_element() {
  if (failed_) return false;
  skip_ws();
  const std::size_t n = text_.size();
  if (pos_ >= n) return fail_at(kEofList, n);
  char c = text_[pos_];
  if (c == ']') {
    ++pos_;
    --depth_;
    return false;
  }
  if (first_[depth_]) {
    first_[depth_] = false;
    return true;
  }
  if (c != ',') return fail_at("expected `,` or `]`", pos_);
  ++pos_;
  skip_ws();
  if (pos_ >= n) return fail_at(kEofValue, n);
  // A comma must be followed by a value, so "[1,]" is refused as a trailing comma.
  if (text_[pos_] == ']') return fail_at("trailing comma", pos_);
  return true;
}

// Same protocol as next_element, but a member's key and colon are also read, leaving pos_ before
// the value; the key may view scratch, which the next call overwrites.
bool Reader::next_member(std::string_view& key, std::string& scratch) {
  if (failed_) return false;
  skip_ws();
  const std::size_t n = text_.size();
  if (pos_ >= n) return fail_at(kEofObject, n);
  char c = text_[pos_];
  if (c == '}') {
    ++pos_;
    --depth_;
    return false;
  }
  if (first_[depth_]) {
    first_[depth_] = false;
  } else {
    if (c != ',') return fail_at("expected `,` or `}`", pos_);
    ++pos_;
    skip_ws();
    if (pos_ >= n) return fail_at(kEofValue, n);
    if (text_[pos_] == '}') return fail_at("trailing comma", pos_);
  }
  if (text_[pos_] != '"') return fail_at("key must be a string", pos_);
  if (!scan_string(key, scratch)) return false;
  skip_ws();
  if (pos_ >= n) return fail_at(kEofObject, n);
  if (text_[pos_] != ':') return fail_at("expected `:`", pos_);
  ++pos_;
  return true;
}

bool Reader::skip_value() {
  if (failed_) return false;
  return skip_value_at();
}

bool Reader::skip_value_at() {
  // Skipping goes through the typed readers, so a skipped value is checked exactly as a read one,
  // and nesting stays bounded by push_depth.
  std::string scratch;
  std::string_view s;
  switch (peek()) {
    case Token::Null: return read_null();
    case Token::Bool: {
      bool b;
      return read_bool(b);
    }
    case Token::Number: {
      Number num;
      return read_number(num);
    }
    case Token::String: return scan_string(s, scratch);
    case Token::Array:
      if (!begin_array()) return false;
      while (next_element())
        if (!skip_value_at()) return false;
      return !failed_;
    case Token::Object:
      if (!begin_object()) return false;
      while (next_member(s, scratch))
        if (!skip_value_at()) return false;
      return !failed_;
    case Token::End: return fail_at(kEofValue, pos_);
    case Token::Invalid: break;
  }
  return fail_at("expected value", pos_);
}

bool Reader::read_value(Value& out) {
  if (failed_) return false;
  return read_value_at(out);
}

bool Reader::read_value_at(Value& out) {
  switch (peek()) {
    case Token::Null:
      out = Value();
      return read_null();
    case Token::Bool: {
      bool b = false;
      if (!read_bool(b)) return false;
      out = Value(b);
      return true;
    }
    case Token::Number: {
      Number num;
      if (!read_number(num)) return false;
      switch (num.kind) {
        case Number::Kind::U64: out = Value(num.u); break;
        case Number::Kind::I64: out = Value(num.i); break;
        case Number::Kind::Float: out = Value(num.f); break;
      }
      return true;
    }
    case Token::String: {
      std::string scratch;
      std::string_view s;
      if (!scan_string(s, scratch)) return false;
      // When escapes were decoded, s views scratch, whose buffer is moved into the Value;
      // otherwise s views the input and is copied.
      if (s.data() == scratch.data() && s.size() == scratch.size())
        out = Value(std::move(scratch));
      else
        out = Value(std::string(s));
      return true;
    }
    case Token::Array: {
      if (!begin_array()) return false;
      Array items;
      while (next_element()) {
        items.emplace_back();
        if (!read_value_at(items.back())) return false;
      }
      if (failed_) return false;
      out = Value(std::move(items));
      return true;
    }
    case Token::Object: {
      if (!begin_object()) return false;
      Object members;
      std::string scratch;
      std::string_view key;
      while (next_member(key, scratch)) {
        // The key is copied before the value is read, because it may view scratch, which the next
        // key overwrites.
        members.push_back(Member{std::string(key), Value()});
        if (!read_value_at(members.back().value)) return false;
      }
      if (failed_) return false;
      out = Value(std::move(members));
      return true;
    }
    case Token::End: return fail_at(kEofValue, pos_);
    case Token::Invalid: break;
  }
  return fail_at("expected value", pos_);
}

bool Reader::finish() {
  if (failed_) return false;
  skip_ws();
  // Only white space may follow the value, so "1 2" is refused at the 2.
  if (pos_ != text_.size()) return fail_at("trailing characters", pos_);
  return true;
}

// ---- descriptions ----------------------------------------------------------

std::string float_text(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  char buf[64];
  // Scientific to_chars without a precision writes the shortest digits that read back to d, e.g.
  // "1.5e+00"; the digits and exponent are then laid out positionally.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  (void)ec;
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  std::string out;
  std::size_t i = 0;
  if (sci[i] == '-') {
    out.push_back('-');
    ++i;
  }
  std::string digits;
  for (; i < sci.size() && sci[i] != 'e'; ++i)
    if (sci[i] != '.') digits.push_back(sci[i]);
  int exponent = 0;
  std::from_chars(sci.data() + i + 1 + (sci[i + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
  const int n = static_cast<int>(digits.size());
  // The point falls at or after the last digit (1e+02 gives "100.0"), inside the digits (1.5e+00
  // gives "1.5"), or before them after "0." and zeros (2.5e-02 gives "0.025").
  if (exponent >= n - 1) {
    out += digits;
    out.append(static_cast<std::size_t>(exponent - (n - 1)), '0');
    out += ".0";
  } else if (exponent >= 0) {
    out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(exponent + 1));
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  }
  return out;
}

std::string describe_number(const Number& n) {
  switch (n.kind) {
    case Number::Kind::U64: return "integer `" + std::to_string(n.u) + "`";
    case Number::Kind::I64: return "integer `" + std::to_string(n.i) + "`";
    case Number::Kind::Float: break;
  }
  return "floating point `" + float_text(n.f) + "`";
}

std::string describe_string(std::string_view text) {
  std::string out = "string \"";
  // The text is escaped as the writer does it, so quotes and control characters in a refused
  // string stay readable in the message.
  write_escaped(out, text);
  out.push_back('"');
  return out;
}

}  // namespace quillet::json

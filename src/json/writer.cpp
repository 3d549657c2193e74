/*
 * Serializes Value trees and single scalars into a caller's string as compact JSON with no white
 * space, either in member order or with object keys sorted. write_impl recurses through the tree
 * and passes the sorted flag down, so every nested object is sorted too. write_escaped handles
 * escaping for keys and string values alike. ObjectWriter and ArrayWriter build a container by
 * hand: the constructor writes the opening bracket, each field or next call writes the separating
 * comma, and end writes the closing bracket once, after the last entry.
 */
#include <algorithm>
#include <charconv>
#include <cmath>

#include "json/json.h"
#include "json/scan.h"

namespace quillet::json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void write_impl(std::string& out, const Value& v, bool sorted);

// Only pointers are sorted, so the object itself is left untouched. stable_sort keeps equal keys
// in their original order, so the last member of each run is the last one inserted, and the
// earlier ones are skipped, matching Value::find. For {"b":1,"a":2,"b":3} the output is
// {"a":2,"b":3}.
void write_object_sorted(std::string& out, const Object& o) {
  // Sort member indices by key; for a repeated key only its last value counts.
  std::vector<const Member*> order;
  order.reserve(o.size());
  for (const Member& m : o) order.push_back(&m);
  std::stable_sort(order.begin(), order.end(),
                   [](const Member* a, const Member* b) { return a->key < b->key; });
  out.push_back('{');
  bool first = true;
  for (std::size_t i = 0; i < order.size(); ++i) {
    // Skips a member when the next one in sorted order has the same key.
    if (i + 1 < order.size() && order[i + 1]->key == order[i]->key) continue;
    if (!first) out.push_back(',');
    first = false;
    write_string(out, order[i]->key);
    out.push_back(':');
    write_impl(out, order[i]->value, true);
  }
  out.push_back('}');
}

void write_impl(std::string& out, const Value& v, bool sorted) {
  switch (v.kind()) {
    case Kind::Null: out += "null"; return;
    case Kind::Bool: out += v.as_bool() ? "true" : "false"; return;
    case Kind::Int:
      if (v.is_u64())
        write_u64(out, v.as_u64());
      else
        write_i64(out, v.as_i64());
      return;
    case Kind::Float: write_double(out, v.as_double()); return;
    case Kind::String: write_string(out, v.as_string()); return;
    case Kind::Array: {
      out.push_back('[');
      bool first = true;
      for (const Value& e : v.as_array()) {
        if (!first) out.push_back(',');
        first = false;
        write_impl(out, e, sorted);
      }
      out.push_back(']');
      return;
    }
    case Kind::Object: {
      if (sorted) {
        write_object_sorted(out, v.as_object());
        return;
      }
      // Unsorted output keeps every member in vector order, repeated keys included.
      out.push_back('{');
      bool first = true;
      for (const Member& m : v.as_object()) {
        if (!first) out.push_back(',');
        first = false;
        write_string(out, m.key);
        out.push_back(':');
        write_impl(out, m.value, false);
      }
      out.push_back('}');
      return;
    }
  }
}

}  // namespace

void write(std::string& out, const Value& v) { write_impl(out, v, false); }
void write_sorted(std::string& out, const Value& v) { write_impl(out, v, true); }

std::string to_string(const Value& v) {
  std::string out;
  write(out, v);
  return out;
}

std::string to_string_sorted(const Value& v) {
  std::string out;
  write_sorted(out, v);
  return out;
}

// Runs that need no escaping are copied in one append, and only the byte found is escaped. Bytes
// at or above 0x80 pass through unchanged, so the output is valid UTF-8 exactly when the input is.
void write_escaped(std::string& out, std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const char* q = detail::find_write_special(p, end);
    out.append(p, q);
    if (q == end) break;
    unsigned char c = static_cast<unsigned char>(*q);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: {
        char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(esc, sizeof esc);
      }
    }
    p = q + 1;
  }
}

void write_string(std::string& out, std::string_view text) {
  out.push_back('"');
  write_escaped(out, text);
  out.push_back('"');
}

void write_u64(std::string& out, std::uint64_t n) {
  // 24 bytes hold the 20 digits of UINT64_MAX, so to_chars cannot run out of room.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  (void)ec;
  out.append(buf, end);
}

void write_i64(std::string& out, std::int64_t n) {
  char buf[24];
  // INT64_MIN needs 20 characters including its sign.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  (void)ec;
  out.append(buf, end);
}

// JSON has no NaN or infinity, so those are written as null. to_chars gives the shortest digits
// that read back to the same double. When the result looks like an integer, ".0" is added so it
// reads back as a float: 3.0 becomes "3.0", while 1e21 comes out as "1e+21" and stays as it is.
void write_double(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  char buf[40];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
  (void)ec;
  std::string_view s(buf, static_cast<std::size_t>(end - buf));
  out += s;
  if (s.find_first_of(".e") == std::string_view::npos) out += ".0";
}

// ---- ObjectWriter / ArrayWriter ----------------------------------------------

ObjectWriter::ObjectWriter(std::string& out) : out_(out) { out_.push_back('{'); }

void ObjectWriter::write_key(std::string_view key) {
  if (!first_) out_.push_back(',');
  first_ = false;
  write_string(out_, key);
  out_.push_back(':');
}

ObjectWriter& ObjectWriter::field(std::string_view key, std::string_view text) {
  write_key(key);
  write_string(out_, text);
  return *this;
}

ObjectWriter& ObjectWriter::field(std::string_view key, bool b) {
  write_key(key);
  out_ += b ? "true" : "false";
  return *this;
}

ObjectWriter& ObjectWriter::field(std::string_view key, double d) {
  write_key(key);
  write_double(out_, d);
  return *this;
}

ObjectWriter& ObjectWriter::field(std::string_view key, std::nullptr_t) {
  write_key(key);
  out_ += "null";
  return *this;
}

ObjectWriter& ObjectWriter::field(std::string_view key, const Value& v) {
  write_key(key);
  write(out_, v);
  return *this;
}

// json_text is appended as given, so it must be exactly one well-formed JSON value for the output
// to stay valid.
ObjectWriter& ObjectWriter::raw(std::string_view key, std::string_view json_text) {
  write_key(key);
  out_ += json_text;
  return *this;
}

void ObjectWriter::end() { out_.push_back('}'); }

ArrayWriter::ArrayWriter(std::string& out) : out_(out) { out_.push_back('['); }

// Writes a comma before every element but the first and returns the buffer. The caller must write
// exactly one value into it before calling next or end again.
std::string& ArrayWriter::next() {
  if (!first_) out_.push_back(',');
  first_ = false;
  return out_;
}

void ArrayWriter::end() { out_.push_back(']'); }

}  // namespace quillet::json

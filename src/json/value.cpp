/*
 * Implements Value, a variant holding null, a bool, an unsigned or signed 64-bit integer, a
 * double, a string, an array or an object, together with its typed accessors, key lookup and
 * in-place building, plus parse, UTF-8 validation and the descriptions used in refusals. Integers
 * live in a u64 or an i64 alternative, and the i64 view of a u64 is derived when it fits. Objects
 * are member vectors in which a key may repeat, and lookup and update act on the last member with
 * that key. parse runs a Reader over the whole text and turns its first refusal into the failure
 * message.
 */
#include <algorithm>
#include <cassert>

#include "json/json.h"
#include "json/reader.h"
#include "json/scan.h"

namespace quillet::json {

Value Value::array(std::initializer_list<Value> items) { return Value(Array(items)); }
Value Value::object(std::initializer_list<Member> members) { return Value(Object(members)); }

// Maps the variant index to Kind. Both integer alternatives report Kind::Int, so callers that need
// the exact form ask is_u64 or is_i64.
Kind Value::kind() const noexcept {
  switch (v_.index()) {
    case 0: return Kind::Null;
    case 1: return Kind::Bool;
    case 2:
    case 3: return Kind::Int;
    case 4: return Kind::Float;
    case 5: return Kind::String;
    case 6: return Kind::Array;
    default: return Kind::Object;
  }
}

// A u64 also counts as i64 when it is at most INT64_MAX: 5 does, 2^63 does not.
bool Value::is_i64() const noexcept {
  if (v_.index() == 3) return true;
  return v_.index() == 2 && std::get<2>(v_) <= static_cast<std::uint64_t>(INT64_MAX);
}

bool Value::as_bool() const {
  assert(is_bool());
  return std::get<1>(v_);
}
std::uint64_t Value::as_u64() const {
  assert(is_u64());
  return std::get<2>(v_);
}
std::int64_t Value::as_i64() const {
  assert(is_i64());
  return v_.index() == 3 ? std::get<3>(v_) : static_cast<std::int64_t>(std::get<2>(v_));
}
// Integers are converted, so one above 2^53 in magnitude can round to the nearest double.
double Value::as_double() const {
  assert(is_number());
  switch (v_.index()) {
    case 2: return static_cast<double>(std::get<2>(v_));
    case 3: return static_cast<double>(std::get<3>(v_));
    default: return std::get<4>(v_);
  }
}
// These reference accessors use std::get, which throws std::bad_variant_access when the kind
// differs.
const std::string& Value::as_string() const { return std::get<5>(v_); }
std::string& Value::as_string() { return std::get<5>(v_); }
const Array& Value::as_array() const { return std::get<6>(v_); }
Array& Value::as_array() { return std::get<6>(v_); }
const Object& Value::as_object() const { return std::get<7>(v_); }
Object& Value::as_object() { return std::get<7>(v_); }

std::optional<bool> Value::get_bool() const noexcept {
  if (!is_bool()) return std::nullopt;
  return std::get<1>(v_);
}
std::optional<std::uint64_t> Value::get_u64() const noexcept {
  if (!is_u64()) return std::nullopt;
  return std::get<2>(v_);
}
std::optional<std::int64_t> Value::get_i64() const noexcept {
  if (!is_i64()) return std::nullopt;
  return as_i64();
}
std::optional<std::string_view> Value::get_string() const noexcept {
  if (!is_string()) return std::nullopt;
  return std::string_view(std::get<5>(v_));
}

// Scans from the last member backward, so with a repeated key the latest value is found. Returns
// null for a non-object or a missing key. The cost is linear in the member count.
const Value* Value::find(std::string_view key) const noexcept {
  if (!is_object()) return nullptr;
  const Object& o = std::get<7>(v_);
  for (auto it = o.rbegin(); it != o.rend(); ++it)
    if (it->key == key) return &it->value;
  return nullptr;
}

Value* Value::find(std::string_view key) noexcept {
  return const_cast<Value*>(static_cast<const Value*>(this)->find(key));
}

// A missing key or a non-object yields a shared static null rather than a failure, so lookups
// chain: v["a"]["b"] with no "a" gives null.
const Value& Value::operator[](std::string_view key) const noexcept {
  static const Value null_value;
  const Value* v = find(key);
  return v ? *v : null_value;
}

const Value& Value::operator[](std::size_t i) const {
  const Array& a = as_array();
  assert(i < a.size());
  return a[i];
}

// A null value becomes an empty object first. An existing key (its last occurrence) is overwritten
// in place instead of appended, so set never adds a duplicate.
Value& Value::set(std::string_view key, Value v) {
  if (is_null()) v_ = Object();
  assert(is_object());
  if (Value* existing = find(key)) {
    *existing = std::move(v);
    return *existing;
  }
  Object& o = std::get<7>(v_);
  o.push_back(Member{std::string(key), std::move(v)});
  return o.back().value;
}

// A null value becomes an empty array first, so push_back on a default Value builds an array.
Value& Value::push_back(Value v) {
  if (is_null()) v_ = Array();
  assert(is_array());
  Array& a = std::get<6>(v_);
  a.push_back(std::move(v));
  return a.back();
}

// Scalars report 0.
std::size_t Value::size() const noexcept {
  if (is_array()) return std::get<6>(v_).size();
  if (is_object()) return std::get<7>(v_).size();
  return 0;
}

bool operator==(const Value& a, const Value& b) noexcept { return a.v_ == b.v_; }

// finish refuses anything but white space after the value, so "1 2" fails with "trailing
// characters".
Result<Value> parse(std::string_view text) {
  Reader r(text);
  Value v;
  if (!r.read_value(v) || !r.finish()) return fail(r.error_message());
  return v;
}

// Alternates between skipping an ASCII run (sixteen bytes at a time where SSE2 is available) and
// checking one multi-byte sequence. The first malformed sequence returns false. An empty input is
// valid.
bool is_valid_utf8(std::string_view bytes) noexcept {
  const char* p = bytes.data();
  const char* end = p + bytes.size();
  for (;;) {
    p = detail::find_non_ascii(p, end);
    if (p == end) return true;
    std::size_t len = detail::utf8_sequence_length(p, end);
    if (len == 0) return false;
    p += len;
  }
}

// Integers and floats are wrapped in a Number of the matching kind, so they read exactly like
// numbers refused by the Reader.
std::string describe(const Value& v) {
  switch (v.kind()) {
    case Kind::Null: return "null";
    case Kind::Bool: return v.as_bool() ? "boolean `true`" : "boolean `false`";
    case Kind::Int:
      return v.is_u64() ? describe_number(Number{Number::Kind::U64, v.as_u64(), 0, 0})
                        : describe_number(Number{Number::Kind::I64, 0, v.as_i64(), 0});
    case Kind::Float: return describe_number(Number{Number::Kind::Float, 0, 0, v.as_double()});
    case Kind::String: return describe_string(v.as_string());
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "null";
}

}  // namespace quillet::json

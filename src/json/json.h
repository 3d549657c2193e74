#pragma once
// Strict JSON for the whole program: peer messages, records, command arguments,
// event payloads and the automation socket.
//
// Reading (`parse`) accepts exactly RFC 8259 text: one value, JSON white space
// around it, no comments, no trailing commas, no leading zeros or plus signs,
// control characters inside strings only as escapes, surrogate pairs resolved,
// valid UTF-8 only, at most 127 levels of nested arrays and objects (the outer
// value counts one). Objects keep their members in text order with duplicates
// kept. Numbers are told apart lexically: a number without fraction and
// exponent is an integer (unsigned when >= 0, signed when negative); integers
// beyond the 64-bit ranges and every number with a fraction or an exponent are
// floating point. Refusals read "<short text> at line L column C".
//
// Writing is compact (no spaces, no line breaks). Strings escape `"` and `\`,
// use the short escapes \b \t \n \f \r, write other controls as \u00xx (lower
// case hex) and every other character as its UTF-8 bytes (`/` and U+007F
// included). Two writers exist:
//   - `write` keeps object members in their stored order: records and peer
//     messages are written field by field in declared order (see ObjectWriter);
//   - `write_sorted` writes every object's keys in ascending byte order: the
//     form of objects assembled as generic values (event payloads, probe lines).
//
// Hot paths that must not copy large strings use json::Reader (json/reader.h),
// which hands out strings without escapes as views into the input.
//
// Example:
//   auto v = json::parse(R"({"ip":"10.0.0.2","port":45821})");
//   if (!v) return fail(v.error());
//   const json::Value* ip = v->find("ip");
//   if (ip && ip->is_string()) use(ip->as_string());
//   json::Value payload = json::Value::object({{"ip", "10.0.0.2"}, {"port", 45821}});
//   std::string text = json::to_string_sorted(payload);   // {"ip":"10.0.0.2","port":45821}

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.h"

namespace quillet::json {

class Value;
struct Member;

using Array = std::vector<Value>;
// Members in text (or insertion) order; duplicate keys are kept.
using Object = std::vector<Member>;

enum class Kind : std::uint8_t { Null, Bool, Int, Float, String, Array, Object };

// The deepest nesting of arrays and objects that reading accepts.
inline constexpr int kMaxDepth = 127;

template <class T>
concept Integer = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> &&
                  !std::same_as<T, char8_t> && !std::same_as<T, char16_t> &&
                  !std::same_as<T, char32_t> && !std::same_as<T, wchar_t>;

// One JSON value, owning everything it holds.
class Value {
 public:
  // The constructors are defined after Member (below), which must be complete
  // for the variant to be built.
  Value() noexcept;  // null
  Value(std::nullptr_t) noexcept;
  Value(bool b) noexcept;
  template <Integer T>
  Value(T n) noexcept;
  Value(double d) noexcept;
  Value(const char* s);
  Value(std::string_view s);
  Value(std::string s) noexcept;
  Value(Array a) noexcept;
  Value(Object o) noexcept;
  template <class T>
  Value(const std::optional<T>& o);

  static Value array(std::initializer_list<Value> items = {});
  static Value object(std::initializer_list<Member> members = {});

  Kind kind() const noexcept;
  bool is_null() const noexcept { return v_.index() == 0; }
  bool is_bool() const noexcept { return v_.index() == 1; }
  bool is_int() const noexcept { return v_.index() == 2 || v_.index() == 3; }
  bool is_u64() const noexcept { return v_.index() == 2; }  // an integer >= 0
  bool is_i64() const noexcept;                             // an integer that fits int64_t
  bool is_float() const noexcept { return v_.index() == 4; }
  bool is_number() const noexcept { return is_int() || is_float(); }
  bool is_string() const noexcept { return v_.index() == 5; }
  bool is_array() const noexcept { return v_.index() == 6; }
  bool is_object() const noexcept { return v_.index() == 7; }

  // Checked accessors: calling one on a value of another kind is a programming
  // error (asserts). Use is_*() or the get_*() forms on untrusted input.
  bool as_bool() const;
  std::uint64_t as_u64() const;  // is_u64()
  std::int64_t as_i64() const;   // is_i64()
  double as_double() const;      // any number
  const std::string& as_string() const;
  std::string& as_string();
  const Array& as_array() const;
  Array& as_array();
  const Object& as_object() const;
  Object& as_object();

  // Forgiving accessors: nullopt when the value is of another kind (or, for
  // the integers, out of range).
  std::optional<bool> get_bool() const noexcept;
  std::optional<std::uint64_t> get_u64() const noexcept;
  std::optional<std::int64_t> get_i64() const noexcept;
  std::optional<std::string_view> get_string() const noexcept;

  // Object lookup with map semantics: the LAST member with this key (a key
  // written twice means its later value), or nullptr when absent or when this
  // is not an object.
  const Value* find(std::string_view key) const noexcept;
  Value* find(std::string_view key) noexcept;
  bool contains(std::string_view key) const noexcept { return find(key) != nullptr; }
  // Like find, but a missing key (or a non-object) yields a null value.
  const Value& operator[](std::string_view key) const noexcept;
  // Element of an array (asserts is_array() and i < size()).
  const Value& operator[](std::size_t i) const;

  // Builders. set() replaces the last member with the key or appends one; a
  // null value becomes an empty object first. push_back() likewise turns null
  // into an empty array.
  Value& set(std::string_view key, Value v);
  Value& push_back(Value v);
  // Number of elements or members; 0 for scalars.
  std::size_t size() const noexcept;

  // Structural equality: same kind and content, members in the same order.
  // Integers compare by value whatever their storage.
  friend bool operator==(const Value& a, const Value& b) noexcept;

 private:
  std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array,
               Object>
      v_;
};

struct Member {
  std::string key;
  Value value;
  friend bool operator==(const Member& a, const Member& b) noexcept = default;
};

inline Value::Value() noexcept = default;
inline Value::Value(std::nullptr_t) noexcept {}
inline Value::Value(bool b) noexcept : v_(b) {}
template <Integer T>
Value::Value(T n) noexcept {
  if constexpr (std::is_signed_v<T>) {
    if (n < 0) {
      v_.template emplace<3>(static_cast<std::int64_t>(n));
      return;
    }
  }
  v_.template emplace<2>(static_cast<std::uint64_t>(n));
}
inline Value::Value(double d) noexcept : v_(d) {}
inline Value::Value(const char* s) : v_(std::string(s)) {}
inline Value::Value(std::string_view s) : v_(std::string(s)) {}
inline Value::Value(std::string s) noexcept : v_(std::move(s)) {}
inline Value::Value(Array a) noexcept : v_(std::move(a)) {}
inline Value::Value(Object o) noexcept : v_(std::move(o)) {}
template <class T>
Value::Value(const std::optional<T>& o) : Value() {
  if (o) *this = Value(*o);
}

// Reads one JSON text (see the rules at the top of this file).
Result<Value> parse(std::string_view text);

// ---- Writing ---------------------------------------------------------------

// Appends the compact text of `v`, object members in their stored order.
void write(std::string& out, const Value& v);
// Appends the compact text of `v`, every object's keys in ascending byte order
// (for a key present twice, its last value).
void write_sorted(std::string& out, const Value& v);
std::string to_string(const Value& v);
std::string to_string_sorted(const Value& v);

// Appends `text` as a JSON string, with its double quotes.
void write_string(std::string& out, std::string_view text);
// Appends the escaped characters of `text` without the surrounding quotes.
void write_escaped(std::string& out, std::string_view text);
void write_u64(std::string& out, std::uint64_t n);
void write_i64(std::string& out, std::int64_t n);
// Shortest text that reads back to the same double; a whole number gets ".0";
// NaN and infinities (which JSON cannot hold) are written as null.
void write_double(std::string& out, double d);

// Writes one object's members in the order the calls give them: the form of
// records and peer messages (declared order, an absent optional as null).
//
//   std::string out;
//   json::ObjectWriter w(out);
//   w.field("type", "file_start").field("filesize", size).field("sha256", std::nullopt);
//   w.end();
class ObjectWriter {
 public:
  explicit ObjectWriter(std::string& out);
  ObjectWriter(const ObjectWriter&) = delete;
  ObjectWriter& operator=(const ObjectWriter&) = delete;

  ObjectWriter& field(std::string_view key, std::string_view text);
  ObjectWriter& field(std::string_view key, const char* text) {
    return field(key, std::string_view(text));
  }
  ObjectWriter& field(std::string_view key, const std::string& text) {
    return field(key, std::string_view(text));
  }
  ObjectWriter& field(std::string_view key, bool b);
  template <Integer T>
  ObjectWriter& field(std::string_view key, T n) {
    write_key(key);
    if constexpr (std::is_signed_v<T>)
      write_i64(out_, static_cast<std::int64_t>(n));
    else
      write_u64(out_, static_cast<std::uint64_t>(n));
    return *this;
  }
  ObjectWriter& field(std::string_view key, double d);
  ObjectWriter& field(std::string_view key, std::nullptr_t);
  ObjectWriter& field(std::string_view key, std::nullopt_t) { return field(key, nullptr); }
  ObjectWriter& field(std::string_view key, const Value& v);  // members in stored order
  template <class T>
  ObjectWriter& field(std::string_view key, const std::optional<T>& o) {
    if (o) return field(key, *o);
    return field(key, nullptr);
  }
  // A value already written as JSON text.
  ObjectWriter& raw(std::string_view key, std::string_view json_text);
  // Writes the key and its colon and returns the buffer, for the caller to
  // append the value itself (a nested object or array).
  std::string& key(std::string_view key) {
    write_key(key);
    return out_;
  }
  // Writes the closing brace; call once.
  void end();

 private:
  void write_key(std::string_view key);
  std::string& out_;
  bool first_ = true;
};

// Writes one array element by element.
class ArrayWriter {
 public:
  explicit ArrayWriter(std::string& out);
  ArrayWriter(const ArrayWriter&) = delete;
  ArrayWriter& operator=(const ArrayWriter&) = delete;
  // Writes the separator if needed and returns the buffer for the element.
  std::string& next();
  ArrayWriter& value(const Value& v) {
    write(next(), v);
    return *this;
  }
  void end();

 private:
  std::string& out_;
  bool first_ = true;
};

// Whether `bytes` is well-formed UTF-8 (no overlong forms, surrogates or code
// points above U+10FFFF). ASCII runs are checked sixteen bytes at a time.
bool is_valid_utf8(std::string_view bytes) noexcept;

// The description of a value used in reading refusals ("invalid type: {}, ..."):
// null, boolean `true`, integer `-1`, floating point `1.0`, string "text",
// sequence, map.
std::string describe(const Value& v);

}  // namespace quillet::json

/*
 * Call carries one command invocation and its reply callback. Bodies read typed arguments through
 * the get overloads, which all go through member: it parses the JSON arguments once, on first use,
 * and each failure comes back as a refusal naming the key and the command. answer replies at most
 * once. The destructor replies with an error if a body ended without answering, and moving a Call
 * marks the source as answered, so only the moved-to object can reply.
 */
#include "app/commands/call.h"

#include <limits>

#include "platform/log.h"

namespace quillet::core::commands {
namespace {

// Each "{}" takes the next value in order; once the values run out, any further "{}" stays as
// written, so "a{}b{}" with {"x"} gives "axb{}".
std::string format(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string out;
  auto value = values.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' &&
        value != values.end()) {
      out += *value++;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

std::string invalid_type(const json::Value& v, std::string_view expected) {
  return "invalid type: " + json::describe(v) + ", expected " + std::string(expected);
}

std::string invalid_value(const json::Value& v, std::string_view expected) {
  return "invalid value: " + json::describe(v) + ", expected " + std::string(expected);
}

// An integer argument of the range [lo, hi].
template <class T>
Result<T> read_integer(const json::Value& v, std::string_view expected) {
  // Only JSON integers pass the type check. An integer that get_i64 cannot give, or one outside
  // T's range, is an invalid value rather than an invalid type: 70000 read as uint16_t fails here.
  if (!v.is_int()) return fail(invalid_type(v, expected));
  if (auto n = v.get_i64();
      n && *n >= std::numeric_limits<T>::min() && *n <= std::numeric_limits<T>::max()) {
    return static_cast<T>(*n);
  }
  return fail(invalid_value(v, expected));
}

}  // namespace

Call::Call(AppHandle app, shell::Invocation invocation)
    : app_(std::move(app)), invocation_(std::move(invocation)) {}

// The source's answered_ becomes true, so its destructor neither logs nor replies; the pending
// reply belongs to this object from now on.
Call::Call(Call&& other) noexcept
    : app_(other.app_),
      invocation_(std::move(other.invocation_)),
      parsed_(other.parsed_),
      args_(std::move(other.args_)),
      answered_(std::exchange(other.answered_, true)) {}

Call::~Call() {
  // An invocation without a reply callback gets no fallback error and no log line.
  if (!answered_ && invocation_.reply) {
    log::get(log::CORE)->error("command {} ended without an answer", invocation_.command);
    answer(fail("command " + invocation_.command + " ended without an answer"));
  }
}

void Call::answer(Answer result) {
  // A later answer is dropped, so the first result a body gives is the one the caller sees.
  if (answered_) return;
  answered_ = true;
  if (invocation_.reply) invocation_.reply(std::move(result));
}

Error Call::refuse(std::string_view key, std::string_view reason) const {
  return fail(format("invalid args `{}` for command `{}`: {}", {key, command(), reason}));
}

Error Call::state_not_managed() const {
  return fail(format("state not managed for command `{}`; the application manages no such state",
                     {command()}));
}

Result<const json::Value*> Call::member(std::string_view key) {
  // A bytes payload has no keys, so every keyed read on such a call is refused.
  if (invocation_.bytes) {
    return refuse(key, format("command {} expected a value for key {} but the IPC call used a "
                              "bytes payload",
                              {command(), key}));
  }
  // parsed_ is set even when parsing fails, so bad JSON is parsed only once and every key then
  // reads as missing.
  if (!parsed_) {
    parsed_ = true;
    if (invocation_.args_json) {
      // Arguments that are not JSON at all are treated like arguments without
      // the key: the shells only ever hand over JSON text.
      if (auto parsed = json::parse(*invocation_.args_json)) args_ = std::move(*parsed);
    }
  }
  return args_.find(key);  // null for a missing key or arguments that are not an object
}

Result<std::string> Call::get(const arg::Text& a) {
  auto m = member(a.key);
  if (!m) return std::move(m).take_error();
  if (!*m) return refuse(a.key, format("command {} missing required key {}", {command(), a.key}));
  if (!(*m)->is_string()) return refuse(a.key, invalid_type(**m, "a string"));
  return (*m)->as_string();
}

Result<uint16_t> Call::get(const arg::U16& a) {
  auto m = member(a.key);
  if (!m) return std::move(m).take_error();
  if (!*m) return refuse(a.key, format("command {} missing required key {}", {command(), a.key}));
  auto n = read_integer<uint16_t>(**m, "an integer from 0 to 65535");
  if (!n) return refuse(a.key, n.error());
  return *n;
}

Result<int32_t> Call::get(const arg::I32& a) {
  auto m = member(a.key);
  if (!m) return std::move(m).take_error();
  if (!*m) return refuse(a.key, format("command {} missing required key {}", {command(), a.key}));
  auto n = read_integer<int32_t>(**m, "an integer from -2147483648 to 2147483647");
  if (!n) return refuse(a.key, n.error());
  return *n;
}

Result<std::vector<std::string>> Call::get(const arg::TextList& a) {
  auto m = member(a.key);
  if (!m) return std::move(m).take_error();
  if (!*m) return refuse(a.key, format("command {} missing required key {}", {command(), a.key}));
  const json::Value& v = **m;
  if (!v.is_array()) return refuse(a.key, invalid_type(v, "a sequence of strings"));
  std::vector<std::string> items;
  items.reserve(v.size());
  for (const json::Value& item : v.as_array()) {
    if (!item.is_string()) return refuse(a.key, invalid_type(item, "a string"));
    items.push_back(item.as_string());
  }
  return items;
}

Result<std::optional<records::UpdateInfo>> Call::get(const arg::OptionalUpdate& a) {
  auto m = member(a.key);
  if (!m) return std::move(m).take_error();
  // A missing key and JSON null both give an empty optional; unlike the other get overloads, this
  // one never refuses a call for absence.
  if (!*m || (*m)->is_null()) return std::optional<records::UpdateInfo>();
  auto info = records::update_info_from_value(**m);
  if (!info) return refuse(a.key, info.error());
  return std::optional<records::UpdateInfo>(std::move(*info));
}

std::string json_text(std::string_view text) {
  std::string out;
  json::write_string(out, text);
  return out;
}

std::string json_bool(bool value) { return value ? "true" : "false"; }

std::string json_text_list(const std::vector<std::string>& items) {
  std::string out;
  json::ArrayWriter w(out);
  // Each item is written as an escaped JSON string into the next slot, and end closes the array
  // text.
  for (const auto& item : items) json::write_string(w.next(), item);
  w.end();
  return out;
}

}  // namespace quillet::core::commands

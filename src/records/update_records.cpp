/*
 * Reads three records from JSON through a table of field definitions per record, instead of a
 * hand-written parser for each. Both readers fill an array of FieldVal slots, one per field and
 * indexed as the definition lists them. A build function then moves the slots into the record by
 * those same indexes, so each kField table's order must match its builder. The text reader walks a
 * json::Reader token by token and recurses for nested UpdateInfo members, while the value reader
 * walks a json::Value that is already parsed. The writers go the other way through
 * json::ObjectWriter.
 */
#include "records/update_records.h"

#include <algorithm>
#include <array>
#include <span>

#include "json/reader.h"

namespace quillet::records {

namespace {

// The kinds of field: Text and I32 are required, Def kinds take the record's default when absent,
// Opt kinds accept null and stay empty, and OptUpdate holds a nested UpdateInfo.
enum class F : std::uint8_t { Text, DefText, DefBool, OptText, OptBool, I32, OptUpdate };

struct FieldDef {
  std::string_view key;
  F type;
  bool array_default;  // in the array form, a missing value takes the default
  // Further keys that select the same slot; field_index skips an empty entry, so it matches no
  // key.
  std::array<std::string_view, 2> aliases = {};
};

struct RecordDef {
  std::string_view name;  // "struct UpdateInfo"
  // Its size is both the number of slots a reader fills and the N in "with N elements" messages.
  std::span<const FieldDef> fields;
};

// The slot order build_update reads: 0 version, 1 download_url, 2 file_type, 3 is_force_update, 4
// notes, 5 size. It is also the element order of the array form, where only the last four may be
// left off.
constexpr FieldDef kUpdateFields[] = {
    {"version", F::Text, false},
    {"download_url", F::Text, false},
    {"file_type", F::DefText, true},
    {"is_force_update", F::DefBool, true},
    {"notes", F::OptText, true},
    {"size", F::OptText, true, {"download_size", "file_size"}},
};
// None is required, so {} reads as an empty response, but none has array_default, so an array must
// give all five.
constexpr FieldDef kApiFields[] = {
    {"from", F::OptText, false},   {"status", F::OptBool, false}, {"info", F::OptUpdate, false},
    {"data", F::OptUpdate, false}, {"message", F::OptText, false},
};
// Both required; the array form needs exactly two numbers.
constexpr FieldDef kPosFields[] = {{"x", F::I32, false}, {"y", F::I32, false}};

constexpr RecordDef kUpdateDef{"struct UpdateInfo", kUpdateFields};
constexpr RecordDef kApiDef{"struct ApiResponse", kApiFields};
constexpr RecordDef kPosDef{"struct WindowPos", kPosFields};

// One field's reading. set records that the key was seen, even as null, and drives the duplicate
// and missing checks; only the member matching the field's kind gets filled.
struct FieldVal {
  bool set = false;
  std::optional<std::string> text;
  std::optional<bool> flag;
  std::int32_t i = 0;
  std::optional<UpdateInfo> update;
};

// Only these two kinds fail with "missing field"; every other kind may be absent.
bool required(const FieldDef& f) { return f.type == F::Text || f.type == F::I32; }

// Linear search on the main key and both aliases; e.g. "file_size" in kUpdateFields gives 5. The
// -1 for an unknown key makes both readers skip the member.
int field_index(const RecordDef& def, std::string_view key) {
  for (std::size_t i = 0; i < def.fields.size(); ++i) {
    const FieldDef& f = def.fields[i];
    if (f.key == key || (!f.aliases[0].empty() && f.aliases[0] == key) ||
        (!f.aliases[1].empty() && f.aliases[1] == key))
      return static_cast<int>(i);
  }
  return -1;
}

std::string invalid_type(std::string_view found, std::string_view expected) {
  return "invalid type: " + std::string(found) + ", expected " + std::string(expected);
}

// E.g. length_text(1, with_length(kUpdateDef)) gives "invalid length 1, expected struct UpdateInfo
// with 6 elements".
std::string length_text(std::size_t given, std::string_view expected) {
  return "invalid length " + std::to_string(given) + ", expected " + std::string(expected);
}

std::string with_length(const RecordDef& def) {
  return std::string(def.name) + " with " + std::to_string(def.fields.size()) + " elements";
}

const char* expected_of(F type) {
  switch (type) {
    case F::Text:
    case F::DefText:
    case F::OptText: return "a string";
    case F::DefBool:
    case F::OptBool: return "a boolean";
    case F::I32: return "i32";
    case F::OptUpdate: return "struct UpdateInfo";
  }
  return "";
}

// V must hold six slots laid out as kUpdateFields, with text in slots 0 and 1; the readers only
// call it after the missing-field or array-length check has passed. Absent file_type and flag keep
// UpdateInfo's defaults, while notes and size keep their optional as it is.
UpdateInfo build_update(FieldVal* v) {
  UpdateInfo u;
  u.version = std::move(*v[0].text);
  u.download_url = std::move(*v[1].text);
  if (v[2].text) u.file_type = std::move(*v[2].text);
  if (v[3].flag) u.is_force_update = *v[3].flag;
  u.notes = std::move(v[4].text);
  u.size = std::move(v[5].text);
  return u;
}

// ---- the text reader -----------------------------------------------------------

// Refuses the next value as of the wrong kind: scalars are read to describe
// them; arrays and objects are refused at their bracket, unread.
bool refuse_next(json::Reader& r, std::string_view expected) {
  std::string scratch;
  // Scalar branches always return false. The message is recorded only when the value itself reads
  // well; otherwise the read's own error stands.
  switch (r.peek()) {
    case json::Token::Null:
      if (r.read_null()) r.fail(invalid_type("null", expected));
      return false;
    case json::Token::Bool: {
      bool b = false;
      if (r.read_bool(b)) r.fail(invalid_type(b ? "boolean `true`" : "boolean `false`", expected));
      return false;
    }
    case json::Token::Number: {
      json::Number n;
      if (r.read_number(n)) r.fail(invalid_type(json::describe_number(n), expected));
      return false;
    }
    case json::Token::String: {
      std::string_view s;
      if (r.read_string(s, scratch)) r.fail(invalid_type(json::describe_string(s), expected));
      return false;
    }
    case json::Token::Array: return r.fail_at(invalid_type("sequence", expected), r.offset());
    case json::Token::Object: return r.fail_at(invalid_type("map", expected), r.offset());
    default: return r.skip_value();  // the grammar's refusal
  }
}

// Declared ahead because read_field_text recurses into it for an OptUpdate field.
bool read_record_text(json::Reader& r, const RecordDef& def, FieldVal* vals);

bool read_field_text(json::Reader& r, F type, FieldVal& v) {
  // Marked before reading, so a null value still counts as given and a later repeat of the key is
  // a duplicate.
  v.set = true;
  json::Token t = r.peek();
  const bool optional = type == F::OptText || type == F::OptBool || type == F::OptUpdate;
  // Null is taken only by the Opt kinds and leaves the slot empty; for the other kinds null goes
  // to refuse_next as "invalid type: null".
  if (optional && t == json::Token::Null) return r.read_null();
  switch (type) {
    case F::Text:
    case F::DefText:
    case F::OptText: {
      if (t != json::Token::String) return refuse_next(r, expected_of(type));
      std::string scratch;
      std::string_view s;
      if (!r.read_string(s, scratch)) return false;
      v.text = std::string(s);
      return true;
    }
    case F::DefBool:
    case F::OptBool: {
      if (t != json::Token::Bool) return refuse_next(r, expected_of(type));
      bool b = false;
      if (!r.read_bool(b)) return false;
      v.flag = b;
      return true;
    }
    case F::I32: {
      if (t != json::Token::Number) return refuse_next(r, "i32");
      json::Number n;
      if (!r.read_number(n)) return false;
      if (n.kind == json::Number::Kind::Float) return r.fail(invalid_type(json::describe_number(n), "i32"));
      // Range check by the number's kind: a U64 above 2147483647 or an I64 below -2147483648 is
      // "invalid value", e.g. 3000000000 fails while 42 passes.
      if ((n.kind == json::Number::Kind::U64 && n.u > static_cast<std::uint64_t>(INT32_MAX)) ||
          (n.kind == json::Number::Kind::I64 && n.i < INT32_MIN))
        return r.fail("invalid value: " + json::describe_number(n) + ", expected i32");
      v.i = n.kind == json::Number::Kind::U64 ? static_cast<std::int32_t>(n.u)
                                              : static_cast<std::int32_t>(n.i);
      return true;
    }
    case F::OptUpdate: {
      // Fresh slots for the nested record, so its duplicate and missing checks are independent of
      // the outer record's.
      FieldVal sub[std::size(kUpdateFields)];
      if (!read_record_text(r, kUpdateDef, sub)) return false;
      v.update = build_update(sub);
      return true;
    }
  }
  return false;
}

bool read_record_text(json::Reader& r, const RecordDef& def, FieldVal* vals) {
  json::Token t = r.peek();
  if (t == json::Token::Object) {
    std::string scratch;
    std::string_view key;
    r.begin_object();
    // next_member returns false both at the closing brace and on an error, hence the failed()
    // check after the loop.
    while (r.next_member(key, scratch)) {
      int i = field_index(def, key);
      if (i < 0) {
        if (!r.skip_value()) return false;
        continue;
      }
      // Aliases share the main key's slot, so {"size":..,"file_size":..} is a duplicate, reported
      // under "size".
      if (vals[i].set) return r.fail("duplicate field `" + std::string(def.fields[i].key) + "`");
      if (!read_field_text(r, def.fields[i].type, vals[i])) return false;
    }
    if (r.failed()) return false;
    // Runs only after every member is read, so the first missing field in definition order is the
    // one reported.
    for (std::size_t i = 0; i < def.fields.size(); ++i)
      if (!vals[i].set && required(def.fields[i]))
        return r.fail("missing field `" + std::string(def.fields[i].key) + "`");
    return true;
  }
  if (t == json::Token::Array) {
    r.begin_array();
    bool open = true;
    // Element i fills slot i. Once the array ends, each remaining field must allow a default, else
    // the error gives how many elements were read. A two-element UpdateInfo array reads version
    // and download_url and defaults the rest; a one-element one fails with length 1.
    for (std::size_t i = 0; i < def.fields.size(); ++i) {
      if (open && r.next_element()) {
        if (!read_field_text(r, def.fields[i].type, vals[i])) return false;
        continue;
      }
      // next_element returning false may be an error rather than the end of the array.
      if (r.failed()) return false;
      open = false;
      if (!def.fields[i].array_default) return r.fail(length_text(i, with_length(def)));
    }
    // More values than fields.
    if (open && r.next_element()) return r.fail_at("trailing characters", r.offset());
    return !r.failed();
  }
  // Neither an object nor an array: refused as a whole, with the record's name as the expected
  // kind.
  return refuse_next(r, def.name);
}

// Six slots fit the longest definition here. finish() turns anything left after the one value into
// an error; on any failure the reader's message is returned and build never runs.
template <class T>
Result<T> read_text(std::string_view text, const RecordDef& def, T (*build)(FieldVal*)) {
  json::Reader r(text);
  FieldVal vals[6];
  if (!read_record_text(r, def, vals) || !r.finish()) return fail(r.error_message());
  return build(vals);
}

// Slot order of kApiFields: from, status, info, data, message.
ApiResponse build_api(FieldVal* v) {
  return ApiResponse{std::move(v[0].text), v[1].flag, std::move(v[2].update), std::move(v[3].update),
                     std::move(v[4].text)};
}

WindowPos build_pos(FieldVal* v) { return WindowPos{v[0].i, v[1].i}; }

// ---- the value reader ------------------------------------------------------------

bool read_field_value(const json::Value& v, F type, FieldVal& out, std::string& err) {
  // Value counterpart of read_field_text for the UpdateInfo kinds only; an error goes to ERR, with
  // no position.
  out.set = true;
  const bool optional = type == F::OptText || type == F::OptBool;
  if (optional && v.is_null()) return true;
  switch (type) {
    case F::Text:
    case F::DefText:
    case F::OptText:
      if (!v.is_string()) break;
      out.text = v.as_string();
      return true;
    case F::DefBool:
    case F::OptBool:
      if (!v.is_bool()) break;
      out.flag = v.as_bool();
      return true;
    default: break;  // UpdateInfo has no other field types
  }
  // Both a mismatch and a kind not handled above end here, e.g. a number for version gives
  // "invalid type: <described value>, expected a string".
  err = invalid_type(json::describe(v), expected_of(type));
  return false;
}

}  // namespace

// Each text reader pairs a definition with the builder that knows its slot order.
Result<ApiResponse> parse_api_response(std::string_view body) { return read_text(body, kApiDef, build_api); }
Result<UpdateInfo> parse_update_info(std::string_view text) { return read_text(text, kUpdateDef, build_update); }
Result<WindowPos> parse_window_pos(std::string_view text) { return read_text(text, kPosDef, build_pos); }

Result<UpdateInfo> update_info_from_value(const json::Value& v) {
  const RecordDef& def = kUpdateDef;
  FieldVal vals[std::size(kUpdateFields)];
  std::string err;
  if (v.is_object()) {
    // Keys in ascending byte order, a repeated key standing for its last value.
    const json::Object& members = v.as_object();
    // Pointers into the object sorted by key; stable_sort keeps equal keys in document order, so
    // the last of a run is the value given last.
    std::vector<const json::Member*> order;
    order.reserve(members.size());
    for (const json::Member& m : members) order.push_back(&m);
    std::stable_sort(order.begin(), order.end(),
                     [](const json::Member* a, const json::Member* b) { return a->key < b->key; });
    for (std::size_t k = 0; k < order.size(); ++k) {
      // Only the last of a run of equal keys is read, so {"version":"1","version":"2"} reads "2"
      // with no error. Aliases still collide: "file_size" sorts before "size", both map to slot 5,
      // and the second is a duplicate.
      if (k + 1 < order.size() && order[k + 1]->key == order[k]->key) continue;
      int i = field_index(def, order[k]->key);
      if (i < 0) continue;
      if (vals[i].set) return fail("duplicate field `" + std::string(def.fields[i].key) + "`");
      if (!read_field_value(order[k]->value, def.fields[i].type, vals[i], err)) return fail(std::move(err));
    }
    for (std::size_t i = 0; i < def.fields.size(); ++i)
      if (!vals[i].set && required(def.fields[i]))
        return fail("missing field `" + std::string(def.fields[i].key) + "`");
    return build_update(vals);
  }
  if (v.is_array()) {
    const json::Array& items = v.as_array();
    // Element i fills slot i; missing trailing elements fall back to defaults where the field
    // allows it.
    for (std::size_t i = 0; i < def.fields.size(); ++i) {
      if (i < items.size()) {
        if (!read_field_value(items[i], def.fields[i].type, vals[i], err)) return fail(std::move(err));
      } else if (!def.fields[i].array_default) {
        return fail(length_text(items.size(), with_length(def)));
      }
    }
    // Checked only after every field is read, so a type error in an early element is reported
    // before a too-long array.
    if (items.size() > def.fields.size())
      return fail(length_text(items.size(), "fewer elements in array"));
    return build_update(vals);
  }
  return fail(invalid_type(json::describe(v), def.name));
}

// Missing or null gives an empty optional; any other value must read as an UpdateInfo, and its
// error is passed up unchanged.
Result<std::optional<UpdateInfo>> read_update_arg(const json::Value& args) {
  const json::Value* u = args.find("update");
  if (!u || u->is_null()) return std::optional<UpdateInfo>();
  auto info = update_info_from_value(*u);
  if (!info) return std::move(info).take_error();
  return std::optional<UpdateInfo>(std::move(*info));
}

void write_json(std::string& out, const UpdateInfo& u) {
  json::ObjectWriter w(out);
  w.field("version", u.version)
      .field("download_url", u.download_url)
      .field("file_type", u.file_type)
      .field("is_force_update", u.is_force_update)
      .field("notes", u.notes)
      .field("size", u.size);
  w.end();
}

// Writes the literal null for no update, which read_update_arg reads back as no update.
void write_json(std::string& out, const std::optional<UpdateInfo>& u) {
  if (u)
    write_json(out, *u);
  else
    out += "null";
}

void write_json(std::string& out, const WindowPos& p) {
  json::ObjectWriter w(out);
  w.field("x", p.x).field("y", p.y);
  w.end();
}

}  // namespace quillet::records

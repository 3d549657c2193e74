/*
 * Writes peer messages as compact JSON lines and reads them back in stages. Writing puts the tag
 * member first, then lets the Writer visitor add the variant's fields. Reading in parse_line first
 * scans the line once: it picks out the tag and keeps every other value as a Kept, meaning scalars
 * are read, strings become views, containers become checked raw text, and decoded escapes live in
 * a deque arena. Next, match_members or match_elements checks those values against the variant's
 * FieldSpec table into a Slot array, and build constructs the variant from the slots by position.
 * Each table's order must match build's slot indices, and kVariants must follow TRANSFER_MSG_TAGS
 * order.
 */
#include "records/transfer_msg.h"

#include <array>
#include <cstring>
#include <deque>

#include "common/base64.h"
#include "json/reader.h"

namespace quillet::records {

namespace {

// ---- writing -------------------------------------------------------------------

void write_files(std::string& out, const std::vector<FileMeta>& files) {
  json::ArrayWriter a(out);
  for (const FileMeta& f : files) {
    json::ObjectWriter o(a.next());
    o.field("name", f.name).field("size", f.size);
    o.end();
  }
  a.end();
}

// Holds the already opened object writer; each overload appends its variant's fields in the same
// order as that variant's FieldSpec table. The template overload is chosen only for the fieldless
// variants, since exact non-template overloads win, so those are written with the tag alone.
struct Writer {
  json::ObjectWriter& w;
  void operator()(const ConnectionRequest& m) {
    w.field("name", m.name).field("os", m.os).field("mac", m.mac);
  }
  void operator()(const ConnectionResponse& m) { w.field("accept", m.accept).field("status", m.status); }
  void operator()(const TransferRequest& m) {
    w.field("name", m.name);
    // key() writes the member name and hands back the output string, so the files array lands as
    // that member's value.
    write_files(w.key("files"), m.files);
    w.field("chunk_size", m.chunk_size);
  }
  void operator()(const TransferResponse& m) {
    w.field("accept", m.accept).field("chunk_size", m.chunk_size);
  }
  void operator()(const FileStart& m) {
    w.field("filename", m.filename).field("filesize", m.filesize).field("sha256", m.sha256);
  }
  void operator()(const Chunk& m) { w.field("data", m.data); }
  void operator()(const FileEnd& m) { w.field("sha256", m.sha256); }
  void operator()(const DiscoveryPing& m) {
    w.field("name", m.name)
        .field("os", m.os)
        .field("mac", m.mac)
        .field("device_id", m.device_id)
        .field("port", m.port);
  }
  void operator()(const DiscoveryPong& m) {
    w.field("name", m.name)
        .field("os", m.os)
        .field("mac", m.mac)
        .field("device_id", m.device_id)
        .field("port", m.port);
  }
  // The variants without fields.
  template <class T>
  void operator()(const T&) {}
};

// ---- reading -------------------------------------------------------------------

// Escaped texts decoded while reading one line; views into it stay valid for
// the whole read (a deque never moves its elements).
using Arena = std::deque<std::string>;

// A member value as stage 1 keeps it: scalars read, strings as views (into the
// line or the arena), arrays and objects as their checked raw text.
struct Kept {
  json::Token kind = json::Token::Null;
  bool flag = false;
  json::Number num;
  std::string_view str;  // String: the text; Array/Object: the raw JSON text
};

struct KeptMember {
  std::string_view key;
  Kept value;
};

// Keeps a string that the reader decoded into `scratch`.
std::string_view keep(std::string_view s, std::string& scratch, Arena& arena) {
  // A view that does not start at scratch points into the line itself and stays valid. Otherwise
  // the decoded text is moved into the arena, and the view is taken from arena.back(), not from
  // `s`, because a short string's characters move with it. Clearing scratch leaves it reusable for
  // the next decode.
  if (s.data() != scratch.data()) return s;
  arena.push_back(std::move(scratch));
  scratch.clear();
  return arena.back();
}

bool read_kept(json::Reader& r, Kept& out, Arena& arena) {
  std::string scratch;
  out.kind = r.peek();
  switch (out.kind) {
    case json::Token::Null: return r.read_null();
    case json::Token::Bool: return r.read_bool(out.flag);
    case json::Token::Number: return r.read_number(out.num);
    case json::Token::String: {
      std::string_view s;
      if (!r.read_string(s, scratch)) return false;
      out.str = keep(s, scratch, arena);
      return true;
    }
    case json::Token::Array:
    case json::Token::Object: {
      // skip_value checks the whole nested value against the grammar; only its raw slice is kept,
      // and read_files re-reads it later.
      std::size_t start = r.offset();
      if (!r.skip_value()) return false;
      out.str = r.text().substr(start, r.offset() - start);
      return true;
    }
    default: return r.skip_value();  // refuses with the grammar's text
  }
}

// Builds the "invalid type/value" wording from a value that read_kept accepted, so the default
// branch is reached only by objects.
std::string describe(const Kept& k) {
  switch (k.kind) {
    case json::Token::Null: return "null";
    case json::Token::Bool: return k.flag ? "boolean `true`" : "boolean `false`";
    case json::Token::Number: return json::describe_number(k.num);
    case json::Token::String: return json::describe_string(k.str);
    case json::Token::Array: return "sequence";
    default: return "map";
  }
}

std::string invalid_type(const Kept& k, std::string_view expected) {
  return "invalid type: " + describe(k) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t given, std::string_view expected) {
  return "invalid length " + std::to_string(given) + ", expected " + std::string(expected);
}

// For example, (2, " in sequence") gives "2 elements in sequence" and (1, "") gives "1 element".
std::string elements(std::size_t n, std::string_view what) {
  return std::to_string(n) + (n == 1 ? " element" : " elements") + std::string(what);
}

// The Opt types accept null or absence; Files is the nested list of offered files.
enum class FieldType : std::uint8_t { Text, Flag, U64, U16, OptText, OptU64, OptU16, Files };

struct FieldSpec {
  std::string_view key;
  FieldType type;
};

bool optional_type(FieldType t) {
  return t == FieldType::OptText || t == FieldType::OptU64 || t == FieldType::OptU16;
}

// Slot i of a parse holds entry i of the variant's table, and build reads slots by these
// positions; for example, kFileStart's filesize is slot 1.
constexpr FieldSpec kConnectionRequest[] = {
    {"name", FieldType::Text}, {"os", FieldType::Text}, {"mac", FieldType::Text}};
constexpr FieldSpec kConnectionResponse[] = {{"accept", FieldType::Flag},
                                             {"status", FieldType::OptText}};
constexpr FieldSpec kTransferRequest[] = {
    {"name", FieldType::Text}, {"files", FieldType::Files}, {"chunk_size", FieldType::OptU64}};
constexpr FieldSpec kTransferResponse[] = {{"accept", FieldType::Flag},
                                           {"chunk_size", FieldType::OptU64}};
constexpr FieldSpec kFileStart[] = {{"filename", FieldType::Text},
                                    {"filesize", FieldType::U64},
                                    {"sha256", FieldType::OptText}};
constexpr FieldSpec kChunk[] = {{"data", FieldType::Text}};
constexpr FieldSpec kFileEnd[] = {{"sha256", FieldType::OptText}};
constexpr FieldSpec kDiscoveryPing[] = {{"name", FieldType::OptText},
                                        {"os", FieldType::OptText},
                                        {"mac", FieldType::OptText},
                                        {"device_id", FieldType::OptText},
                                        {"port", FieldType::OptU16}};
constexpr FieldSpec kDiscoveryPong[] = {{"name", FieldType::Text},
                                        {"os", FieldType::Text},
                                        {"mac", FieldType::Text},
                                        {"device_id", FieldType::Text},
                                        {"port", FieldType::OptU16}};

struct VariantSpec {
  // Left empty for the fieldless variants: any members they carry are ignored, and in the array
  // form any value after the tag is refused as too long.
  std::span<const FieldSpec> fields;
  // In the array form, missing trailing values are simply absent.
  bool short_array_ok = false;
};

// Position i is variant index i and TRANSFER_MSG_TAGS[i]. The empty entries are the fieldless
// variants 5, 7 and 9 to 14. Only file_end and discovery_ping accept a short array.
const std::array<VariantSpec, 17> kVariants = {{
    {kConnectionRequest},
    {kConnectionResponse},
    {kTransferRequest},
    {kTransferResponse},
    {kFileStart},
    {},
    {kChunk},
    {},
    {kFileEnd, true},
    {},
    {},
    {},
    {},
    {},
    {},
    {kDiscoveryPing, true},
    {kDiscoveryPong},
}};

constexpr FieldSpec kFileMeta[] = {{"name", FieldType::Text}, {"size", FieldType::U64}};

// One field's value once checked.
struct Slot {
  // `set` drives the duplicate and missing checks, while `present` decides the optional result.
  // For example, "status":null gives set true and present false, so the status comes out as
  // nullopt.
  bool set = false;      // the field was given (null included)
  bool present = false;  // ... with a value (not null)
  bool flag = false;
  std::uint64_t num = 0;
  std::string_view text;
  std::vector<FileMeta> files;
};

// Declared ahead because decode_field and read_files call each other through match_members. The
// recursion stops one level down, since kFileMeta has no Files field.
bool read_files(const Kept& k, std::vector<FileMeta>& out, std::string& err);

// Checks one value against its field's type (value table of the peer message).
bool decode_field(FieldType type, const Kept& k, Slot& slot, std::string& err) {
  // Marking the slot first makes a null count as given, so a later repeat is still refused. For a
  // required type, null falls through to the type checks and is refused there.
  slot.set = true;
  if (optional_type(type) && k.kind == json::Token::Null) return true;
  slot.present = true;
  switch (type) {
    case FieldType::Text:
    case FieldType::OptText:
      if (k.kind != json::Token::String) {
        err = invalid_type(k, "a string");
        return false;
      }
      slot.text = k.str;
      return true;
    case FieldType::Flag:
      if (k.kind != json::Token::Bool) {
        err = invalid_type(k, "a boolean");
        return false;
      }
      slot.flag = k.flag;
      return true;
    case FieldType::U64:
    case FieldType::OptU64:
    case FieldType::U16:
    case FieldType::OptU16: {
      const bool u16 = type == FieldType::U16 || type == FieldType::OptU16;
      const char* expected = u16 ? "u16" : "u64";
      if (k.kind != json::Token::Number || k.num.kind == json::Number::Kind::Float) {
        err = invalid_type(k, expected);
        return false;
      }
      // Values the reader classed as I64 are refused as values, not types. For u16 fields, 65535
      // passes and 65536 is refused.
      if (k.num.kind == json::Number::Kind::I64 || (u16 && k.num.u > 65535)) {
        err = "invalid value: " + describe(k) + ", expected " + expected;
        return false;
      }
      slot.num = k.num.u;
      return true;
    }
    case FieldType::Files: return read_files(k, slot.files, err);
  }
  // Reached only with a FieldType outside its enumerators.
  return false;
}

// Steps 5 to 7 over kept members: set fields, refuse repeats, ignore the rest,
// then refuse the first missing required field.
bool match_members(std::span<const FieldSpec> fields, std::span<const KeptMember> members,
                   Slot* slots, std::string& err) {
  // Members are visited in text order, so the first duplicate or bad value in the text is the one
  // reported. A key matching no field is ignored, so its repeats go unchecked.
  for (const KeptMember& m : members) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].key != m.key) continue;
      if (slots[i].set) {
        err = "duplicate field `" + std::string(fields[i].key) + "`";
        return false;
      }
      if (!decode_field(fields[i].type, m.value, slots[i], err)) return false;
      break;
    }
  }
  // Missing fields are checked only after every member, so a type error anywhere wins over a
  // missing field. For example, {"type":"chunk"} gives "missing field `data`". Flag and Files
  // count as required here.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!slots[i].set && !optional_type(fields[i].type)) {
      err = "missing field `" + std::string(fields[i].key) + "`";
      return false;
    }
  }
  return true;
}

// The array form: values in declared order.
bool match_elements(std::span<const FieldSpec> fields, std::span<const Kept> values, Slot* slots,
                    bool short_ok, std::string_view short_expected, std::string& err) {
  // For example, ["file_end"] has no values, but its short form is allowed, so sha256 stays unset
  // and becomes nullopt. ["chunk"] is refused as "invalid length 0, expected struct variant
  // TransferMsg::chunk with 1 element".
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i >= values.size()) {
      if (short_ok) break;
      err = invalid_length(values.size(), short_expected);
      return false;
    }
    if (!decode_field(fields[i].type, values[i], slots[i], err)) return false;
  }
  // For example, ["ping",1] has one value for zero fields: "invalid length 1, expected 0 elements
  // in sequence".
  if (values.size() > fields.size()) {
    err = invalid_length(values.size(), elements(fields.size(), " in sequence"));
    return false;
  }
  return true;
}

// Reads the members (object) or values (array) of an already checked raw
// container one level deep.
void read_members(json::Reader& r, std::vector<KeptMember>& out, Arena& arena) {
  std::string scratch;
  std::string_view key;
  r.begin_object();
  while (r.next_member(key, scratch)) {
    out.push_back(KeptMember{keep(key, scratch, arena), {}});
    read_kept(r, out.back().value, arena);
  }
}
void read_elements(json::Reader& r, std::vector<Kept>& out, Arena& arena) {
  r.begin_array();
  while (r.next_element()) {
    out.emplace_back();
    read_kept(r, out.back(), arena);
  }
}

bool read_files(const Kept& k, std::vector<FileMeta>& out, std::string& err) {
  if (k.kind != json::Token::Array) {
    err = invalid_type(k, "a sequence");
    return false;
  }
  // The raw text passed the grammar in stage 1; re-read it one level at a time.
  Arena arena;
  std::vector<Kept> items;
  json::Reader r(k.str);
  read_elements(r, items, arena);
  for (const Kept& item : items) {
    // Fresh slots per item make the duplicate and missing checks apply to each file on its own.
    Slot slots[2];
    json::Reader ir(item.str);
    if (item.kind == json::Token::Object) {
      std::vector<KeptMember> members;
      read_members(ir, members, arena);
      if (!match_members(kFileMeta, members, slots, err)) return false;
    } else if (item.kind == json::Token::Array) {
      std::vector<Kept> values;
      read_elements(ir, values, arena);
      if (!match_elements(kFileMeta, values, slots, false, "struct FileMeta with 2 elements", err))
        return false;
    } else {
      err = invalid_type(item, "struct FileMeta");
      return false;
    }
    // The name is copied into an owned string here because the arena and the raw texts it views
    // end when this function returns.
    out.push_back(FileMeta{std::string(slots[0].text), slots[1].num});
  }
  return true;
}

// Absent and null both give nullopt.
std::optional<std::string> opt_text(const Slot& s) {
  if (!s.present) return std::nullopt;
  return std::string(s.text);
}
std::optional<std::uint64_t> opt_u64(const Slot& s) {
  if (!s.present) return std::nullopt;
  return s.num;
}
std::optional<std::uint16_t> opt_u16(const Slot& s) {
  if (!s.present) return std::nullopt;
  // No bits are lost, since decode_field refused anything above 65535.
  return static_cast<std::uint16_t>(s.num);
}

// Builds the message of variant `index` from its checked fields. A chunk's data
// is copied only when `copy_chunk` is set.
TransferMsg build(std::size_t index, Slot* s, bool copy_chunk) {
  // The default branch is index 16, discovery_pong. Without copy_chunk a chunk is built empty, and
  // parse_line passes its data on separately.
  switch (index) {
    case 0: return ConnectionRequest{std::string(s[0].text), std::string(s[1].text), std::string(s[2].text)};
    case 1: return ConnectionResponse{s[0].flag, opt_text(s[1])};
    // The file list is moved out of its slot instead of being copied.
    case 2: return TransferRequest{std::string(s[0].text), std::move(s[1].files), opt_u64(s[2])};
    case 3: return TransferResponse{s[0].flag, opt_u64(s[1])};
    case 4: return FileStart{std::string(s[0].text), s[1].num, opt_text(s[2])};
    case 5: return FileStartAck{};
    case 6: return copy_chunk ? Chunk{std::string(s[0].text)} : Chunk{};
    case 7: return ChunkAck{};
    case 8: return FileEnd{opt_text(s[0])};
    case 9: return FileEndAck{};
    case 10: return Complete{};
    case 11: return Cancel{};
    case 12: return Disconnect{};
    case 13: return Ping{};
    case 14: return Pong{};
    case 15: return DiscoveryPing{opt_text(s[0]), opt_text(s[1]), opt_text(s[2]), opt_text(s[3]), opt_u16(s[4])};
    default:
      return DiscoveryPong{std::string(s[0].text), std::string(s[1].text), std::string(s[2].text),
                           std::string(s[3].text), opt_u16(s[4])};
  }
}

// Lists all seventeen tags, in variant order, after the rejected one.
std::string unknown_variant(std::string_view tag) {
  std::string out = "unknown variant `" + std::string(tag) + "`, expected one of ";
  for (std::size_t i = 0; i < std::size(TRANSFER_MSG_TAGS); ++i) {
    if (i) out += ", ";
    out += '`';
    out += TRANSFER_MSG_TAGS[i];
    out += '`';
  }
  return out;
}

// Reads the tag value; returns the variant index, or -1 after recording the
// refusal in the reader.
int read_tag(json::Reader& r) {
  std::string scratch;
  json::Token t = r.peek();
  if (t == json::Token::String) {
    std::string_view tag;
    if (!r.read_string(tag, scratch)) return -1;
    for (std::size_t i = 0; i < std::size(TRANSFER_MSG_TAGS); ++i)
      if (TRANSFER_MSG_TAGS[i] == tag) return static_cast<int>(i);
    r.fail(unknown_variant(tag));
    return -1;
  }
  // Arrays and objects are refused at their opening bracket, unread.
  if (t == json::Token::Array || t == json::Token::Object) {
    // The container is not consumed, so the reader's offset still points at its opening bracket
    // and the error is placed there.
    r.fail_at(std::string("invalid type: ") + (t == json::Token::Array ? "sequence" : "map") +
                  ", expected variant identifier",
              r.offset());
    return -1;
  }
  // Other values are read in full only so that the refusal can describe them, for example a number
  // or boolean given as the tag.
  Arena arena;
  Kept k;
  if (!read_kept(r, k, arena)) return -1;
  r.fail(invalid_type(k, "variant identifier"));
  return -1;
}

struct Parsed {
  TransferMsg msg;
  std::string_view chunk_data;
};

// A chunk's data stays a view when `chunk_scratch` is given: into the text, or
// into *chunk_scratch when it held escapes.
Result<Parsed> parse_line(std::string_view text, std::string* chunk_scratch) {
  const bool copy_chunk = chunk_scratch == nullptr;
  json::Reader r(text);
  Arena arena;
  std::string scratch;
  int index = -1;
  // Five slots cover the largest table, discovery_ping and discovery_pong.
  Slot slots[5];
  std::string err;
  const json::Token first = r.peek();

  if (first == json::Token::Object) {
    // Stage 1: the tag, and every other member kept in text order.
    std::vector<KeptMember> members;
    members.reserve(8);
    std::string_view key;
    r.begin_object();
    while (r.next_member(key, scratch)) {
      // The tag is matched on the decoded key and may come anywhere. It is never added to
      // `members`, so the field tables never see it.
      if (key == "type") {
        if (index >= 0) {
          r.fail("duplicate field `type`");
          break;
        }
        index = read_tag(r);
        if (index < 0) break;
        continue;
      }
      members.push_back(KeptMember{keep(key, scratch, arena), {}});
      // On a failed read the reader already holds the error, which the check below returns.
      if (!read_kept(r, members.back().value, arena)) break;
    }
    // This catches both grammar errors and refusals recorded by read_tag, such as an unknown
    // variant.
    if (r.failed()) return fail(r.error_message());
    if (index < 0) {
      r.fail("missing field `type`");
      return fail(r.error_message());
    }
    // Stage 2: the variant's fields.
    if (!match_members(kVariants[index].fields, members, slots, err)) return fail(std::move(err));
  } else if (first == json::Token::Array) {
    r.begin_array();
    // An empty array has no tag; a grammar failure there is reported as it stands instead.
    if (!r.next_element()) {
      if (!r.failed()) r.fail("missing field `type`");
      return fail(r.error_message());
    }
    index = read_tag(r);
    if (index < 0) return fail(r.error_message());
    std::vector<Kept> values;
    while (r.next_element()) {
      values.emplace_back();
      if (!read_kept(r, values.back(), arena)) break;
    }
    if (r.failed()) return fail(r.error_message());
    const VariantSpec& v = kVariants[index];
    // For example, for chunk: "struct variant TransferMsg::chunk with 1 element".
    const std::string expected = "struct variant TransferMsg::" +
                                 std::string(TRANSFER_MSG_TAGS[index]) + " with " +
                                 elements(v.fields.size(), "");
    if (!match_elements(v.fields, values, slots, v.short_array_ok, expected, err))
      return fail(std::move(err));
  } else {
    Kept k;
    // Any scalar at the top level is refused. If reading it failed, the grammar error is the one
    // returned.
    if (read_kept(r, k, arena)) r.fail(invalid_type(k, "internally tagged enum TransferMsg"));
    return fail(r.error_message());
  }

  // Stage 3: nothing but white space after the value.
  if (!r.finish()) return fail(r.error_message());

  Parsed out{build(static_cast<std::size_t>(index), slots, copy_chunk), {}};
  // Index 6 is chunk; in borrowed mode its data is taken from the slot's view, not from the
  // message.
  if (index == 6 && !copy_chunk) {
    out.chunk_data = slots[0].text;
    const char* d = out.chunk_data.data();
    // A non-empty view outside `text` must point into the arena, meaning the data held escapes.
    // Empty data keeps its empty view without touching scratch.
    if (!out.chunk_data.empty() && (d < text.data() || d >= text.data() + text.size())) {
      chunk_scratch->assign(out.chunk_data);  // decoded into the arena, which ends here
      out.chunk_data = *chunk_scratch;
    }
  }
  return out;
}

}  // namespace

void serialize_transfer_msg(const TransferMsg& msg, std::string& out) {
  json::ObjectWriter w(out);
  w.field("type", tag_of(msg));
  std::visit(Writer{w}, msg);
  w.end();
}

std::string transfer_msg_line(const TransferMsg& msg) {
  std::string line;
  line.reserve(128);
  serialize_transfer_msg(msg, line);
  line.push_back('\n');
  return line;
}

Result<TransferMsg> parse_transfer_msg(std::string_view text) {
  // A null scratch makes parse_line copy a chunk's data into the message.
  auto r = parse_line(text, nullptr);
  if (!r) return std::move(r).take_error();
  return std::move(r->msg);
}

Result<BorrowedMsg> parse_transfer_msg_borrowed(std::string_view text, std::string& scratch) {
  auto r = parse_line(text, &scratch);
  if (!r) return std::move(r).take_error();
  // chunk_data is valid only while `text`, or `scratch` when it was used, stays alive and
  // unchanged.
  return BorrowedMsg{std::move(r->msg), r->chunk_data};
}

json::Value to_value(const FileMeta& file) {
  return json::Value::object({{"name", file.name}, {"size", file.size}});
}

void write_chunk_line(char* out, std::span<const std::uint8_t> piece) {
  // The head, the base64 text and the tail are written back to back. `out` must have room for
  // chunk_line_size bytes, and no terminating zero is written.
  const std::size_t b64 = base64_encoded_size(piece.size());
  std::memcpy(out, CHUNK_LINE_HEAD.data(), CHUNK_LINE_HEAD.size());
  base64_encode_to(out + CHUNK_LINE_HEAD.size(), piece);
  std::memcpy(out + CHUNK_LINE_HEAD.size() + b64, CHUNK_LINE_TAIL.data(), CHUNK_LINE_TAIL.size());
}

void append_chunk_line(std::string& out, std::span<const std::uint8_t> piece) {
  const std::size_t old = out.size();
  // The string is resized to the exact line length first, so write_chunk_line fills it in place.
  // For example, a 1-byte piece gives a 24-byte head, 4 base64 characters and a 3-byte tail, 31
  // bytes in all.
  out.resize(old + chunk_line_size(piece.size()));
  write_chunk_line(out.data() + old, piece);
}

}  // namespace quillet::records

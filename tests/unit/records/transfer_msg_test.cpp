/*
 * Fixes the wire format of TransferMsg, which is sent as one JSON line per message. Writing is
 * checked byte for byte for every variant and read back to an equal message. Reading is checked in
 * object form, where the tag sits in a "type" key, and in array form, where the tag comes first
 * and the fields follow by position. Refusals compare the exact error text, grouped by the stage
 * that finds them: tag, grammar, fields, array length and trailing text. The chunk path builds
 * chunk lines straight from bytes and reads chunk data as a view, and it must agree with the
 * general writer and reader.
 */
#include "records/transfer_msg.h"

#include <gtest/gtest.h>

#include <random>

#include "common/base64.h"

namespace quillet::records {
namespace {

// Lists every tag in variant order, each in backticks, joined by ", ". This is the exact list
// quoted by the unknown-variant error.
const std::string kExpectedTags =
    "`connection_request`, `connection_response`, `transfer_request`, `transfer_response`, "
    "`file_start`, `file_start_ack`, `chunk`, `chunk_ack`, `file_end`, `file_end_ack`, "
    "`complete`, `cancel`, `disconnect`, `ping`, `pong`, `discovery_ping`, `discovery_pong`";

// One writing case: a message and the exact text it must serialize to, with no newline.
struct Written {
  TransferMsg msg;
  std::string text;
};

// gtest uses this to print a failing case as its JSON text instead of as raw object bytes.
void PrintTo(const Written& c, std::ostream* os) { *os << c.text; }

class TransferMsgWriting : public testing::TestWithParam<Written> {};

// serialize_transfer_msg writes no newline, and transfer_msg_line adds exactly one. Parsing the
// written text must give back an equal message, so every row is also a reading case.
TEST_P(TransferMsgWriting, IsByteExactAndReadsBack) {
  std::string out;
  serialize_transfer_msg(GetParam().msg, out);
  EXPECT_EQ(out, GetParam().text);
  EXPECT_EQ(transfer_msg_line(GetParam().msg), GetParam().text + "\n");
  auto back = parse_transfer_msg(out);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, GetParam().msg);
}

INSTANTIATE_TEST_SUITE_P(
    EveryVariant, TransferMsgWriting,
    testing::Values(
        Written{ConnectionRequest{"PC", "Windows", "Desktop MAC"},
                R"({"type":"connection_request","name":"PC","os":"Windows","mac":"Desktop MAC"})"},
        Written{ConnectionResponse{true, std::nullopt},
                R"({"type":"connection_response","accept":true,"status":null})"},
        Written{ConnectionResponse{false, "busy"},
                R"({"type":"connection_response","accept":false,"status":"busy"})"},
        Written{TransferRequest{"PC", {}, 1048576},
                R"({"type":"transfer_request","name":"PC","files":[],"chunk_size":1048576})"},
        Written{TransferRequest{"PC", {{"a.txt", 1}, {"b", 18446744073709551615u}}, std::nullopt},
                R"({"type":"transfer_request","name":"PC","files":[{"name":"a.txt","size":1},)"
                R"({"name":"b","size":18446744073709551615}],"chunk_size":null})"},
        Written{TransferResponse{true, 1048576},
                R"({"type":"transfer_response","accept":true,"chunk_size":1048576})"},
        Written{TransferResponse{false, std::nullopt},
                R"({"type":"transfer_response","accept":false,"chunk_size":null})"},
        Written{FileStart{"a.txt", 0, std::nullopt},
                R"({"type":"file_start","filename":"a.txt","filesize":0,"sha256":null})"},
        Written{FileStartAck{}, R"({"type":"file_start_ack"})"},
        Written{Chunk{"QUJD"}, R"({"type":"chunk","data":"QUJD"})"},
        Written{ChunkAck{}, R"({"type":"chunk_ack"})"},
        Written{FileEnd{std::string(64, 'a')},
                R"({"type":"file_end","sha256":")" + std::string(64, 'a') + "\"}"},
        Written{FileEnd{}, R"({"type":"file_end","sha256":null})"},
        Written{FileEndAck{}, R"({"type":"file_end_ack"})"},
        Written{Complete{}, R"({"type":"complete"})"},
        Written{Cancel{}, R"({"type":"cancel"})"},
        Written{Disconnect{}, R"({"type":"disconnect"})"},
        Written{Ping{}, R"({"type":"ping"})"},
        Written{Pong{}, R"({"type":"pong"})"},
        Written{DiscoveryPing{"PC", "windows", "Unknown MAC", "id-1", 45821},
                R"({"type":"discovery_ping","name":"PC","os":"windows","mac":"Unknown MAC",)"
                R"("device_id":"id-1","port":45821})"},
        Written{DiscoveryPing{},
                R"({"type":"discovery_ping","name":null,"os":null,"mac":null,"device_id":null,"port":null})"},
        Written{DiscoveryPong{"PC", "windows", "Unknown MAC", "id-1", std::nullopt},
                R"({"type":"discovery_pong","name":"PC","os":"windows","mac":"Unknown MAC",)"
                R"("device_id":"id-1","port":null})"},
        // Escapes: quote, backslash, short escapes, other controls in lower-case
        // hex; '/', U+007F and non-ASCII as they are.
        Written{ConnectionRequest{"a\"b\\c\td\x1f/\x7f", "Кириллица", "😀\n\r\b\f"},
                "{\"type\":\"connection_request\",\"name\":\"a\\\"b\\\\c\\td\\u001f/\x7f\","
                "\"os\":\"Кириллица\",\"mac\":\"😀\\n\\r\\b\\f\"}"}));

// Each fixed line constant must equal the serializer's line. For example, {"type":"ping"} is 15
// characters plus the newline, giving 16. With "cancel" it is 17 + 1 = 18, and with "disconnect"
// it is 21 + 1 = 22.
TEST(TransferMsgWriting, FixedLinesAreTheSerializersOutput) {
  EXPECT_EQ(PING_LINE, transfer_msg_line(Ping{}));
  EXPECT_EQ(PONG_LINE, transfer_msg_line(Pong{}));
  EXPECT_EQ(CANCEL_LINE, transfer_msg_line(Cancel{}));
  EXPECT_EQ(DISCONNECT_LINE, transfer_msg_line(Disconnect{}));
  EXPECT_EQ(PING_LINE.size(), 16u);
  EXPECT_EQ(PONG_LINE.size(), 16u);
  EXPECT_EQ(CANCEL_LINE.size(), 18u);
  EXPECT_EQ(DISCONNECT_LINE.size(), 22u);
}

TEST(TransferMsgWriting, TagsFollowVariantOrder) {
  EXPECT_EQ(tag_of(ConnectionRequest{}), "connection_request");
  EXPECT_EQ(tag_of(Chunk{}), "chunk");
  EXPECT_EQ(tag_of(DiscoveryPong{}), "discovery_pong");
  // The tag table must have one entry per variant alternative, so that indexing it by alternative
  // can never run past its end.
  EXPECT_EQ(std::size(TRANSFER_MSG_TAGS), std::variant_size_v<TransferMsg>);
}

// One reading case: input text and the message it must produce.
struct Accepted {
  std::string text;
  TransferMsg msg;
};

void PrintTo(const Accepted& c, std::ostream* os) { *os << c.text; }

class TransferMsgReading : public testing::TestWithParam<Accepted> {};

TEST_P(TransferMsgReading, Accepts) {
  auto m = parse_transfer_msg(GetParam().text);
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(*m, GetParam().msg);
}

INSTANTIATE_TEST_SUITE_P(
    PeerForms, TransferMsgReading,
    testing::Values(
        Accepted{R"({"type":"connection_response","accept":true})", ConnectionResponse{true, {}}},
        Accepted{R"({"type":"connection_response","accept":true,"status":null})",
                 ConnectionResponse{true, {}}},
        Accepted{R"({"type":"discovery_ping"})", DiscoveryPing{}},
        // The subnet probe's own line: keys sorted, the tag last.
        Accepted{R"({"device_id":"id","mac":"Unknown MAC","name":"PC","os":"windows","port":45821,"type":"discovery_ping"})",
                 DiscoveryPing{"PC", "windows", "Unknown MAC", "id", 45821}},
        Accepted{R"({"type":"discovery_ping","port":0})", DiscoveryPing{{}, {}, {}, {}, 0}},
        Accepted{R"({"type":"discovery_ping","port":65535})", DiscoveryPing{{}, {}, {}, {}, 65535}},
        Accepted{R"({"type":"file_end"})", FileEnd{}},
        Accepted{R"({"name":"a","extra":[1,{"x":[[],{}]},"s"],"os":"b","mac":"c","type":"connection_request"})",
                 ConnectionRequest{"a", "b", "c"}},
        Accepted{R"({"type":"p\u0069ng"})", Ping{}},
        Accepted{R"({"type":"chunk","d\u0061ta":"a\/b\u00e9"})", Chunk{"a/bé"}},
        Accepted{R"({"Type":1,"type":"pong"})", Pong{}},
        Accepted{R"({"type":"ping","data":"x","name":5})", Ping{}},  // other variants' keys ignored
        Accepted{R"({"type":"chunk","data":"","sha256":7})", Chunk{""}},
        Accepted{" \t\r\n{ \"type\" : \"ping\" }\r\n ", Ping{}},
        Accepted{R"({"type":"file_start","filename":"","filesize":18446744073709551615,"sha256":"zz"})",
                 FileStart{"", 18446744073709551615u, "zz"}},
        Accepted{R"({"type":"file_start","filename":"x","filesize":-0})", FileStart{"x", 0, {}}},
        Accepted{R"({"type":"transfer_request","name":"n","files":[{"name":"a","size":1,"x":null},["b",2]]})",
                 TransferRequest{"n", {{"a", 1}, {"b", 2}}, {}}},
        // The array form.
        Accepted{R"(["ping"])", Ping{}},
        Accepted{R"(["file_end"])", FileEnd{}},
        Accepted{R"(["file_end",null])", FileEnd{}},
        Accepted{R"(["chunk","QUJD"])", Chunk{"QUJD"}},
        Accepted{R"(["discovery_ping","PC"])", DiscoveryPing{"PC", {}, {}, {}, {}}},
        Accepted{R"(["connection_response",false,"busy"])", ConnectionResponse{false, "busy"}},
        Accepted{R"(["transfer_request","n",[["a",1]],null])", TransferRequest{"n", {{"a", 1}}, {}}}));

// One refusal case: input text and the exact error it must give.
struct Refused {
  std::string text;
  std::string error;
};

void PrintTo(const Refused& c, std::ostream* os) { *os << c.text; }

class TransferMsgRefusal : public testing::TestWithParam<Refused> {};

// Every refused text is run through both readers, and both must give the same error.
TEST_P(TransferMsgRefusal, RefusesWithExactText) {
  auto m = parse_transfer_msg(GetParam().text);
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error(), GetParam().error);
  // The chunk hot path refuses the same lines with the same texts.
  std::string scratch;
  // The scratch buffer is only used when chunk data has escapes. Here it just has to be passed in.
  auto b = parse_transfer_msg_borrowed(GetParam().text, scratch);
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error(), GetParam().error);
}

// Tag errors carry a line and column. A missing tag is reported at the closing brace: {"name":"x"}
// is 12 characters, so column 12. An unknown tag is reported at its closing quote: in
// {"type":"Ping" that quote is character 14. Tag matching is case-sensitive. In array form the
// first element is the tag, so ["type"] names an unknown variant.
INSTANTIATE_TEST_SUITE_P(
    Stage1Text, TransferMsgRefusal,
    testing::Values(
        Refused{R"({"name":"x"})", "missing field `type` at line 1 column 12"},
        Refused{R"({"Type":"ping"})", "missing field `type` at line 1 column 15"},
        Refused{R"({"type":"ping","type":"ping"})", "duplicate field `type` at line 1 column 22"},
        Refused{R"({"type":"Ping"})",
                "unknown variant `Ping`, expected one of " + kExpectedTags + " at line 1 column 14"},
        Refused{R"({"type":"PING","data":"x"})",
                "unknown variant `PING`, expected one of " + kExpectedTags + " at line 1 column 14"},
        // Refused as soon as the tag is read, whatever follows.
        Refused{R"({"type":"bogus",)",
                "unknown variant `bogus`, expected one of " + kExpectedTags + " at line 1 column 15"},
        Refused{R"({"type":5})", "invalid type: integer `5`, expected variant identifier at line 1 column 9"},
        Refused{R"({"type":null})", "invalid type: null, expected variant identifier at line 1 column 12"},
        Refused{R"({"type":["ping"]})", "invalid type: sequence, expected variant identifier at line 1 column 9"},
        Refused{R"(["type"])",
                "unknown variant `type`, expected one of " + kExpectedTags + " at line 1 column 7"},
        Refused{"[]", "missing field `type` at line 1 column 2"},
        Refused{R"("ping")",
                "invalid type: string \"ping\", expected internally tagged enum TransferMsg at line 1 column 6"},
        Refused{"5", "invalid type: integer `5`, expected internally tagged enum TransferMsg at line 1 column 1"},
        Refused{"null", "invalid type: null, expected internally tagged enum TransferMsg at line 1 column 4"}));

// JSON syntax errors carry a position, and empty input reports column 0. In {"type":"ping",} the
// closing brace after the comma is character 16, so the error is at column 16. Raw tabs and bytes
// that are not UTF-8 are refused inside strings.
INSTANTIATE_TEST_SUITE_P(
    Grammar, TransferMsgRefusal,
    testing::Values(
        Refused{"", "EOF while parsing a value at line 1 column 0"},
        Refused{R"({"type":"ping",})", "trailing comma at line 1 column 16"},
        Refused{R"({"type":"chunk","data":"x)", "EOF while parsing a string at line 1 column 25"},
        Refused{R"({'type':'ping'})", "key must be a string at line 1 column 2"},
        Refused{R"({"type":"ping","x":01})", "invalid number at line 1 column 21"},
        Refused{"{\"type\":\"chunk\",\"data\":\"a\tb\"}",
                "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 26"},
        Refused{"{\"type\":\"chunk\",\"data\":\"\xff\"}", "invalid UTF-8 at line 1 column 25"},
        // A grammar fault inside a member is found before the missing tag.
        Refused{R"({"x":[1,],"type":"ping"})", "trailing comma at line 1 column 9"}));

// Field errors carry no position, unlike tag and syntax errors. u64 refuses a negative value as an
// invalid value but any float as an invalid type. 18446744073709551616, one above the u64 maximum,
// is read as a float and shown rounded as 18446744073709552000.0. 1e3 is shown as 1000.0. Ports
// must fit 0..65535. Booleans accept only true and false. A field error is reported even when
// trailing text follows.
INSTANTIATE_TEST_SUITE_P(
    Stage2Fields, TransferMsgRefusal,
    testing::Values(
        Refused{R"({"type":"chunk"})", "missing field `data`"},
        Refused{R"({"type":"connection_request"})", "missing field `name`"},
        Refused{R"({"type":"connection_request","name":"a","os":"b"})", "missing field `mac`"},
        Refused{R"({"type":"discovery_pong","name":"a","os":"b","mac":"c"})", "missing field `device_id`"},
        Refused{R"({"type":"chunk","data":"a","data":"b"})", "duplicate field `data`"},
        Refused{R"({"type":"file_start","filesize":1,"filesize":2,"filename":5})", "duplicate field `filesize`"},
        // Fields are checked in text order.
        Refused{R"({"type":"connection_request","mac":5,"name":null})",
                "invalid type: integer `5`, expected a string"},
        Refused{R"({"type":"chunk","data":null})", "invalid type: null, expected a string"},
        Refused{R"({"type":"file_start","filename":"a","filesize":-1})",
                "invalid value: integer `-1`, expected u64"},
        Refused{R"({"type":"file_start","filename":"a","filesize":1.0})",
                "invalid type: floating point `1.0`, expected u64"},
        Refused{R"({"type":"file_start","filename":"a","filesize":1e3})",
                "invalid type: floating point `1000.0`, expected u64"},
        Refused{R"({"type":"file_start","filename":"a","filesize":"10"})",
                "invalid type: string \"10\", expected u64"},
        Refused{R"({"type":"file_start","filename":"a","filesize":18446744073709551616})",
                "invalid type: floating point `18446744073709552000.0`, expected u64"},
        Refused{R"({"type":"transfer_request","name":"n","files":[],"chunk_size":1.5})",
                "invalid type: floating point `1.5`, expected u64"},
        Refused{R"({"type":"transfer_response","accept":true,"chunk_size":-3})",
                "invalid value: integer `-3`, expected u64"},
        Refused{R"({"type":"discovery_ping","port":65536})", "invalid value: integer `65536`, expected u16"},
        Refused{R"({"type":"discovery_ping","port":-1})", "invalid value: integer `-1`, expected u16"},
        Refused{R"({"type":"discovery_ping","port":"1"})", "invalid type: string \"1\", expected u16"},
        Refused{R"({"type":"connection_response","accept":"true"})",
                "invalid type: string \"true\", expected a boolean"},
        Refused{R"({"type":"connection_response","accept":1})",
                "invalid type: integer `1`, expected a boolean"},
        Refused{R"({"type":"connection_response","accept":null})", "invalid type: null, expected a boolean"},
        Refused{R"({"type":"file_start","filename":"a","filesize":"a\"b\\c\n"})",
                "invalid type: string \"a\\\"b\\\\c\\n\", expected u64"},
        Refused{R"({"type":"chunk","data":{"a":1}})", "invalid type: map, expected a string"},
        Refused{R"({"type":"chunk","data":[]})", "invalid type: sequence, expected a string"},
        Refused{R"({"type":"transfer_request","name":"n","files":[{"name":"a"}]})", "missing field `size`"},
        Refused{R"({"type":"transfer_request","name":"n","files":[{"name":"a","size":1,"size":2}]})",
                "duplicate field `size`"},
        Refused{R"({"type":"transfer_request","name":"n","files":[{"name":1,"size":1}]})",
                "invalid type: integer `1`, expected a string"},
        Refused{R"({"type":"transfer_request","name":"n","files":{}})", "invalid type: map, expected a sequence"},
        Refused{R"({"type":"transfer_request","name":"n","files":null})", "invalid type: null, expected a sequence"},
        Refused{R"({"type":"transfer_request","name":"n","files":[1]})",
                "invalid type: integer `1`, expected struct FileMeta"},
        Refused{R"({"type":"transfer_request","name":"n","files":[["a"]]})",
                "invalid length 1, expected struct FileMeta with 2 elements"},
        Refused{R"({"type":"transfer_request","name":"n","files":[["a",1,2]]})",
                "invalid length 3, expected 2 elements in sequence"},
        // A field fault is reported before trailing characters.
        Refused{R"({"type":"chunk"} x)", "missing field `data`"}));

// Too few array elements name the struct variant and its field count. Too many say "expected N
// elements in sequence". Only a tag that is not a string carries a position.
INSTANTIATE_TEST_SUITE_P(
    ArrayForm, TransferMsgRefusal,
    testing::Values(
        Refused{R"(["ping",1])", "invalid length 1, expected 0 elements in sequence"},
        Refused{R"(["chunk"])", "invalid length 0, expected struct variant TransferMsg::chunk with 1 element"},
        Refused{R"(["chunk","a","b"])", "invalid length 2, expected 1 element in sequence"},
        Refused{R"(["file_start","a"])",
                "invalid length 1, expected struct variant TransferMsg::file_start with 3 elements"},
        Refused{R"(["connection_response",true])",
                "invalid length 1, expected struct variant TransferMsg::connection_response with 2 elements"},
        Refused{R"(["discovery_ping",null,null,null,null,null,null])",
                "invalid length 6, expected 5 elements in sequence"},
        Refused{R"(["file_end",1])", "invalid type: integer `1`, expected a string"},
        Refused{R"([5])", "invalid type: integer `5`, expected variant identifier at line 1 column 2"}));

// Only whitespace may follow a complete message. The column is that of the first extra character:
// in {"type":"ping"} x the brace is 15, the space 16 and the x 17.
INSTANTIATE_TEST_SUITE_P(
    Stage3End, TransferMsgRefusal,
    testing::Values(
        Refused{R"({"type":"ping"} x)", "trailing characters at line 1 column 17"},
        Refused{R"({"type":"ping"}{"type":"ping"})", "trailing characters at line 1 column 16"},
        Refused{R"(["ping"],)", "trailing characters at line 1 column 9"}));

// With 126 arrays the outer object makes 127 levels, which is accepted. With 127 arrays the depth
// is 128, which is refused. The prefix {"type":"ping","x": is 19 characters, so the 127th '[' sits
// at column 19 + 127 = 146.
TEST(TransferMsgReading, NestingIsLimitedTo127Levels) {
  // The outer object is the first level.
  auto line = [](int arrays) {
    return R"({"type":"ping","x":)" + std::string(arrays, '[') + std::string(arrays, ']') + "}";
  };
  EXPECT_TRUE(parse_transfer_msg(line(126)).ok());
  auto deep = parse_transfer_msg(line(127));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error(), "recursion limit exceeded at line 1 column 146");
}

// A seeded generator gives the same bytes on every run, so any failure can be repeated. Each
// output is cut to its low 8 bits.
std::vector<std::uint8_t> random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

TEST(ChunkHotPath, BuiltLineEqualsTheSerializedMessage) {
  // Sizes 0 to 8 cover every n mod 3 remainder, and so every base64 padding case. 1048576 checks a
  // long line.
  for (std::size_t n : {0, 1, 2, 3, 4, 5, 6, 7, 8, 100, 1000, 1048576}) {
    auto piece = random_bytes(n, static_cast<unsigned>(n));
    // append_chunk_line must append, so the "junk" prefix has to survive in front of the chunk
    // line.
    std::string line = "junk";
    append_chunk_line(line, piece);
    EXPECT_EQ(line, "junk" + transfer_msg_line(Chunk{base64_encode(piece)})) << n;
  }
}

TEST(ChunkHotPath, BorrowedDataViewsTheLine) {
  auto piece = random_bytes(1048576, 7);
  std::string line;
  append_chunk_line(line, piece);
  // This drops the newline that append_chunk_line adds at the end of the line.
  std::string_view text(line.data(), line.size() - 1);
  std::string scratch;
  auto m = parse_transfer_msg_borrowed(text, scratch);
  ASSERT_TRUE(m.ok()) << m.error();
  ASSERT_TRUE(std::holds_alternative<Chunk>(m->msg));
  // On the borrowed path Chunk::data is left empty, and the payload comes back in chunk_data
  // instead.
  EXPECT_TRUE(std::get<Chunk>(m->msg).data.empty());
  // The two bounds checks prove chunk_data lies inside the line itself, so the megabyte payload is
  // not copied.
  EXPECT_GE(m->chunk_data.data(), text.data());
  EXPECT_LE(m->chunk_data.data() + m->chunk_data.size(), text.data() + text.size());
  auto bytes = base64_decode(m->chunk_data);
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(*bytes, piece);
  // The owning reader gives the same data.
  auto owned = parse_transfer_msg(text);
  ASSERT_TRUE(owned.ok());
  EXPECT_EQ(std::get<Chunk>(*owned).data, m->chunk_data);
}

// With an escape in the data, a view into the line cannot give the decoded text. The unescaped
// "QU/J" is written into scratch, replacing its stale content, and chunk_data points at scratch.
TEST(ChunkHotPath, EscapedDataIsDecodedIntoScratch) {
  std::string scratch = "stale";
  auto m = parse_transfer_msg_borrowed(R"({"type":"chunk","data":"QU\/J"})", scratch);
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(m->chunk_data, "QU/J");
  EXPECT_EQ(m->chunk_data.data(), scratch.data());
}

// For any variant other than chunk, the borrowed reader puts the whole message in msg and leaves
// chunk_data empty.
TEST(ChunkHotPath, OtherMessagesComeWhole) {
  std::string scratch;
  auto m = parse_transfer_msg_borrowed(R"({"type":"file_start","filename":"a","filesize":3})", scratch);
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->msg, TransferMsg(FileStart{"a", 3, {}}));
  EXPECT_TRUE(m->chunk_data.empty());
}

// The sorted writer puts "name" before "size" by byte order. The quote inside the name must come
// out escaped.
TEST(FileMetaValue, HasNameThenSize) {
  EXPECT_EQ(json::to_string_sorted(to_value(FileMeta{"a\"b", 5})), R"({"name":"a\"b","size":5})");
}

}  // namespace
}  // namespace quillet::records

/*
 * Checks the JSON module end to end. parse() returns a result whose ok() and error() report
 * success or the refusal text, and the text carries a line and column. The compact, sorted and
 * streaming writers all append to a std::string and are checked byte for byte. Many cases feed one
 * writer's output back into parse(), so the reader and the writers are held to the same grammar,
 * number kinds and escapes.
 */
#include "json/json.h"

#include <gtest/gtest.h>

#include <string>

namespace quillet::json {
namespace {

// One parse-then-write case; written is the exact compact output, so any change in spacing, number
// form or escaping fails it.
struct RoundTrip {
  const char* input;
  const char* written;  // compact text, members in text order
};

// Lets gtest name a failing parameter by its input text instead of dumping the struct's bytes.
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.input; }

class JsonRoundTrip : public testing::TestWithParam<RoundTrip> {};

// ASSERT stops the case before *v is read when parsing failed.
TEST_P(JsonRoundTrip, ReadsAndWritesCompactly) {
  auto v = parse(GetParam().input);
  ASSERT_TRUE(v.ok()) << v.error();
  EXPECT_EQ(to_string(*v), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, JsonRoundTrip,
    testing::Values(
        RoundTrip{"null", "null"}, RoundTrip{" \t\r\n true \n", "true"},
        RoundTrip{"[1, 2 ,3]", "[1,2,3]"}, RoundTrip{"{}", "{}"}, RoundTrip{"[]", "[]"},
        RoundTrip{R"({"b":1,"a":2,"b":3})", R"({"b":1,"a":2,"b":3})"},  // order and duplicates kept
        RoundTrip{"-0", "0"}, RoundTrip{"18446744073709551615", "18446744073709551615"},
        RoundTrip{"-9223372036854775808", "-9223372036854775808"},
        RoundTrip{"18446744073709551616", "18446744073709551616.0"},  // beyond u64: float
        RoundTrip{"1.0", "1.0"}, RoundTrip{"1e3", "1000.0"}, RoundTrip{"1E-2", "0.01"},
        RoundTrip{"1e-400", "0.0"}, RoundTrip{R"("\u00e9\ud83d\ude00\/")", "\"é😀/\""},
        RoundTrip{R"("a\"b\\c\b\f\n\r\t\u0001\u001f\u007f")",
                  R"("a\"b\\c\b\f\n\r\t\u0001\u001f)"
                  "\x7f\""},
        RoundTrip{"\"кириллица 😀\"", "\"кириллица 😀\""}));

// One input that parse() must refuse, with its exact message.
struct Refusal {
  const char* input;
  const char* error;
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.input; }

class JsonRefusal : public testing::TestWithParam<Refusal> {};

// The streamed to_string(*v) is only evaluated when the assertion fails, that is when parse
// unexpectedly succeeded, so *v holds a value then.
TEST_P(JsonRefusal, RefusesWithPosition) {
  auto v = parse(GetParam().input);
  ASSERT_FALSE(v.ok()) << to_string(*v);
  EXPECT_EQ(v.error(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, JsonRefusal,
    testing::Values(
        Refusal{"", "EOF while parsing a value at line 1 column 0"},
        Refusal{"   ", "EOF while parsing a value at line 1 column 3"},
        Refusal{"nul", "EOF while parsing a value at line 1 column 3"},
        Refusal{"nulx", "expected ident at line 1 column 4"},
        Refusal{"[1,]", "trailing comma at line 1 column 4"},
        Refusal{R"({"a":1,})", "trailing comma at line 1 column 8"},
        Refusal{"[1 2]", "expected `,` or `]` at line 1 column 4"},
        Refusal{R"({"a" 1})", "expected `:` at line 1 column 6"},
        Refusal{"{a:1}", "key must be a string at line 1 column 2"},
        Refusal{"[1", "EOF while parsing a list at line 1 column 2"},
        Refusal{R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
        Refusal{R"("abc)", "EOF while parsing a string at line 1 column 4"},
        Refusal{"01", "invalid number at line 1 column 2"},
        Refusal{"+1", "expected value at line 1 column 1"},
        Refusal{"1.", "EOF while parsing a value at line 1 column 2"},
        Refusal{"1.e5", "invalid number at line 1 column 3"},
        Refusal{"-", "EOF while parsing a value at line 1 column 1"},
        Refusal{"1e400", "number out of range at line 1 column 5"},
        Refusal{".5", "expected value at line 1 column 1"},
        Refusal{"NaN", "expected value at line 1 column 1"},
        Refusal{"// c\n1", "expected value at line 1 column 1"},
        Refusal{"'a'", "expected value at line 1 column 1"},
        Refusal{"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        Refusal{R"("\x")", "invalid escape at line 1 column 3"},
        Refusal{R"("\u12g4")", "invalid escape at line 1 column 6"},
        Refusal{R"("\ud800")", "lone leading surrogate in hex escape at line 1 column 8"},
        Refusal{R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
        Refusal{R"("\udc00")", "lone trailing surrogate in hex escape at line 1 column 7"},
        Refusal{"\"\xff\"", "invalid UTF-8 at line 1 column 2"},
        Refusal{"\"\xc0\xaf\"", "invalid UTF-8 at line 1 column 2"},        // overlong '/'
        Refusal{"\"\xed\xa0\x80\"", "invalid UTF-8 at line 1 column 2"},    // encoded surrogate
        Refusal{"\"\xf4\x90\x80\x80\"", "invalid UTF-8 at line 1 column 2"},  // above U+10FFFF
        Refusal{"\"\xe2\x82\"", "invalid UTF-8 at line 1 column 2"},        // truncated
        Refusal{"1 2", "trailing characters at line 1 column 3"},
        Refusal{"{}\n\n  x", "trailing characters at line 3 column 3"},
        Refusal{"[\n1,\n", "EOF while parsing a value at line 3 column 0"}));

// Arrays and objects share one depth counter: 127 levels parse, and the 128th '[' is refused at
// column 128.
TEST(JsonDepth, AcceptsOneHundredTwentySevenLevelsAndRefusesMore) {
  std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(parse(ok).ok());
  std::string deep = std::string(128, '[') + std::string(128, ']');
  auto r = parse(deep);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "recursion limit exceeded at line 1 column 128");
  // Objects count the same as arrays.
  std::string mixed;
  // Each repeat is 6 bytes and opens two levels, so the 128th level is the '[' at byte 64 * 6 =
  // 384.
  for (int i = 0; i < 64; ++i) mixed += "{\"a\":[";
  mixed += "1";
  for (int i = 0; i < 64; ++i) mixed += "]}";
  EXPECT_EQ(parse(mixed).error(), "recursion limit exceeded at line 1 column 384");
}

// Kind follows the lexical form: a fraction or an exponent makes Float. An integer text stays Int
// while it fits i64 or u64. is_u64 is true only for non-negative integers.
TEST(JsonNumbers, AreToldApartLexically) {
  struct Case {
    const char* text;
    Kind kind;
    bool u64;
  } cases[] = {
      {"0", Kind::Int, true},           {"-1", Kind::Int, false},
      {"1.0", Kind::Float, false},      {"1e0", Kind::Float, false},
      {"-9223372036854775809", Kind::Float, false},
      {"18446744073709551616", Kind::Float, false},
      {"18446744073709551615", Kind::Int, true},
  };
  for (const Case& c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v.ok()) << c.text;
    EXPECT_EQ(v->kind(), c.kind) << c.text;
    EXPECT_EQ(v->is_u64(), c.u64) << c.text;
  }
  EXPECT_EQ(parse("-42")->as_i64(), -42);
  EXPECT_EQ(parse("1.5")->as_double(), 1.5);
}

// find() returns the last member with the key, while size() still counts all three members.
// operator[] returns a null Value for an absent key, and find() on a non-object returns nullptr.
TEST(JsonValue, FindTakesTheLastOfRepeatedKeys) {
  auto v = parse(R"({"a":1,"b":"x","a":2})");
  ASSERT_TRUE(v.ok());
  ASSERT_NE(v->find("a"), nullptr);
  EXPECT_EQ(v->find("a")->as_u64(), 2u);
  EXPECT_EQ((*v)["b"].as_string(), "x");
  EXPECT_EQ(v->find("c"), nullptr);
  EXPECT_TRUE((*v)["c"].is_null());
  EXPECT_EQ(v->size(), 3u);
  EXPECT_EQ(parse("[1]")->find("a"), nullptr);
}

// set() on an existing key replaces its value in place, so "name" keeps its first position. An
// empty optional is written as null.
TEST(JsonValue, BuildsAndCompares) {
  Value v;
  v.set("name", "x");  // replaced below
  v.set("name", "y");
  v.set("list", Value::array({1, -2, 2.5, nullptr, true}));
  v.set("opt", std::optional<std::string>());
  EXPECT_EQ(to_string(v), R"({"name":"y","list":[1,-2,2.5,null,true],"opt":null})");
  EXPECT_EQ(*parse(to_string(v)), v);
  // An integer never equals a float, but i64 and u64 integers compare by value.
  EXPECT_NE(Value(1), Value(1.0));
  EXPECT_EQ(Value(std::int64_t{5}), Value(std::uint64_t{5}));
}

// Keys are ordered by raw bytes, so "Z" sorts before the lowercase keys. Repeated keys in the
// nested object are written once, with the last value ("b":3).
TEST(JsonWriter, SortedWriterOrdersKeysByBytesAtEveryLevel) {
  Value v = Value::object({{"type", "discovery_ping"},
                           {"port", 45821},
                           {"os", "windows"},
                           {"name", "PC"},
                           {"mac", "Unknown MAC"},
                           {"device_id", "id"},
                           {"Z", Value::object({{"b", 1}, {"a", 2}, {"b", 3}})}});
  EXPECT_EQ(to_string_sorted(v),
            R"({"Z":{"a":2,"b":3},"device_id":"id","mac":"Unknown MAC","name":"PC","os":"windows",)"
            R"("port":45821,"type":"discovery_ping"})");
}

TEST(JsonWriter, EscapesExactly) {
  struct Case {
    std::string text;
    std::string written;
  } cases[] = {
      {"a\"b\\c", R"("a\"b\\c")"},
      {std::string("\b\t\n\f\r", 5), R"("\b\t\n\f\r")"},
      {std::string("\x00\x01\x1f\x0b", 4), R"("\u0000\u0001\u001f\u000b")"},
      {"/\x7f", "\"/\x7f\""},
      {"Привет 😀", "\"Привет 😀\""},
      // A long run takes the sixteen-byte path, with the escape past it.
      {std::string(40, 'x') + "\"" + std::string(20, 'y'),
       "\"" + std::string(40, 'x') + "\\\"" + std::string(20, 'y') + "\""},
  };
  for (const Case& c : cases) {
    std::string out;
    write_string(out, c.text);
    EXPECT_EQ(out, c.written);
  }
}

// Output follows call order, not key order. The ArrayWriter built on key("list") must end() before
// the object writer goes on. raw() inserts its text unescaped, and end() closes the brace.
TEST(JsonWriter, ObjectWriterKeepsCallOrderAndWritesAbsentAsNull) {
  std::string out;
  ObjectWriter w(out);
  w.field("type", "file_start")
      .field("filename", std::string("a.txt"))
      .field("filesize", std::uint64_t{18446744073709551615u})
      .field("sha256", std::optional<std::string>())
      .field("neg", -5)
      .field("flag", false);
  ArrayWriter a(w.key("list"));
  a.value(1).value("x");
  a.end();
  w.raw("raw", "{\"k\":[]}");
  w.end();
  EXPECT_EQ(out,
            R"({"type":"file_start","filename":"a.txt","filesize":18446744073709551615,)"
            R"("sha256":null,"neg":-5,"flag":false,"list":[1,"x"],"raw":{"k":[]}})");
}

// write_double() must always produce text that parse() reads back as a float ("1.0" rather than
// "1") with the same value, including the smallest subnormal 5e-324.
TEST(JsonWriter, DoublesRoundTrip) {
  for (double d : {0.0, -0.0, 1.0, 0.1, 1e300, 5e-324, -123.456, 1e21}) {
    std::string out;
    write_double(out, d);
    auto back = parse(out);
    ASSERT_TRUE(back.ok()) << out;
    ASSERT_TRUE(back->is_float()) << out;
    EXPECT_EQ(back->as_double(), d) << out;
  }
}

// Floats are described in plain decimal without an exponent: 1.5e-7 becomes 0.00000015, and 2^64
// becomes 18446744073709552000.0. Strings are shown quoted with JSON escapes.
TEST(JsonDescribe, DescribesValuesForRefusals) {
  struct Case {
    const char* text;
    const char* description;
  } cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"-1", "integer `-1`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"1.0", "floating point `1.0`"},
      {"1e3", "floating point `1000.0`"},
      {"1.5e-7", "floating point `0.00000015`"},
      {"-0.0", "floating point `-0.0`"},
      {"18446744073709551616", "floating point `18446744073709552000.0`"},
      {R"("a\"b\\c\n\u0001")", R"(string "a\"b\\c\n\u0001")"},
      {"[1]", "sequence"},
      {"{}", "map"},
  };
  for (const Case& c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v.ok()) << c.text;
    EXPECT_EQ(describe(*v), c.description) << c.text;
  }
}

// The ASCII runs before some bad sequences make the check scan whole lines. Overlongs, surrogates,
// lead bytes above F4 and cut-short sequences are refused, while U+10FFFF and an embedded NUL are
// accepted.
TEST(JsonUtf8, ChecksWholeLines) {
  struct Case {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {std::string(100, 'a') + "é😀Ж" + std::string(40, 'b'), true},
      {std::string(100, 'a') + "\xff", false},
      {"\xc0\x80", false},                           // overlong NUL
      {"\xe0\x9f\xbf", false},                       // overlong
      {"\xed\xb0\x80", false},                       // surrogate
      {"\xf4\x8f\xbf\xbf", true},                   // U+10FFFF
      {"\xf5\x80\x80\x80", false},
      {std::string(20, 'a') + "\xe2\x82", false},     // cut short
      {std::string("a\0b", 3), true},
  };
  // PrintToString shows the bytes escaped in the failure message.
  for (const Case& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

}  // namespace
}  // namespace quillet::json

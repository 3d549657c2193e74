/*
 * Checks reading and writing UpdateInfo, ApiResponse and WindowPos as JSON text, and reading
 * UpdateInfo from an already parsed json::Value. The text readers accept object form, with any key
 * order and unknown keys skipped, and array form, with fields by position. They report errors with
 * a line and column. The value readers report the same kinds of errors with no position, and they
 * see an object's keys in ascending byte order. The size field may arrive under three key names,
 * which count as one field, and it is always written back as "size".
 */
#include "records/update_records.h"

#include <gtest/gtest.h>

namespace quillet::records {
namespace {

// Sets only the two fields the readers require. The rest stay at their defaults, which is what a
// reader gives when only those two keys are present.
UpdateInfo minimal(std::string version = "1.2", std::string url = "https://u/x.msi") {
  UpdateInfo u;
  u.version = std::move(version);
  u.download_url = std::move(url);
  return u;
}

// write_json appends to the string it is given, so starting from an empty string yields exactly
// the record's text.
std::string text_of(const UpdateInfo& u) {
  std::string out;
  write_json(out, u);
  return out;
}

// When left out, file_type defaults to an empty string, is_force_update to false, and notes and
// size to null. An empty optional UpdateInfo writes as null.
TEST(UpdateInfoText, DefaultsAndWritingBack) {
  auto u = parse_update_info(R"({"version":"1.2","download_url":"https://u/x.msi"})");
  ASSERT_TRUE(u.ok()) << u.error();
  EXPECT_EQ(*u, minimal());
  EXPECT_EQ(text_of(*u),
            R"({"version":"1.2","download_url":"https://u/x.msi","file_type":"","is_force_update":false,)"
            R"("notes":null,"size":null})");
  std::string none;
  write_json(none, std::optional<UpdateInfo>());
  EXPECT_EQ(none, "null");
}

TEST(UpdateInfoText, SizeAliasesAreWrittenBackAsSize) {
  // Each alias fills size, and writing always uses the key "size", whichever alias was read.
  for (const char* key : {"size", "download_size", "file_size"}) {
    auto u = parse_update_info(std::string(R"({"version":"1","download_url":"u",")") + key + R"(":"34.5 MB"})");
    ASSERT_TRUE(u.ok()) << key << ": " << u.error();
    EXPECT_EQ(u->size, "34.5 MB");
    EXPECT_EQ(text_of(*u),
              R"({"version":"1","download_url":"u","file_type":"","is_force_update":false,"notes":null,"size":"34.5 MB"})");
  }
}

// The object and six-element array forms must give the same value. The object also skips a nested
// unknown key and reads the file_size alias.
TEST(UpdateInfoText, FullObjectAndArrayForms) {
  UpdateInfo full{"2.0", "u", "msi", true, "notes\n", "1 MB"};
  auto a = parse_update_info(
      R"({"x":[{"y":null}],"is_force_update":true,"file_type":"msi","notes":"notes\n","version":"2.0","download_url":"u","file_size":"1 MB"})");
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_EQ(*a, full);
  auto b = parse_update_info(R"(["2.0","u","msi",true,"notes\n","1 MB"])");
  ASSERT_TRUE(b.ok()) << b.error();
  EXPECT_EQ(*b, full);
  // A two-element array fills only version and download_url, and whitespace around it is allowed.
  auto c = parse_update_info(R"( ["1.2","https://u/x.msi"] )");
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(*c, minimal());
  // Explicit nulls for notes and size read the same as leaving those keys out.
  auto d = parse_update_info(R"({"version":"1","download_url":"u","notes":null,"size":null})");
  ASSERT_TRUE(d.ok()) << d.error();
  EXPECT_EQ(*d, minimal("1", "u"));
}

struct Refused {
  std::string text;
  std::string error;
};

void PrintTo(const Refused& c, std::ostream* os) { *os << c.text; }

class UpdateInfoTextRefusal : public testing::TestWithParam<Refused> {};
TEST_P(UpdateInfoTextRefusal, Refuses) {
  auto u = parse_update_info(GetParam().text);
  ASSERT_FALSE(u.ok());
  EXPECT_EQ(u.error(), GetParam().error);
}

// A duplicate is reported at the colon after the repeated key. For example,
// {"version":"1","version" is 24 characters, so the error is at column 25. The size aliases
// collide with each other. Type errors point at the end of the bad value. Seven array elements
// give a trailing-characters error at the seventh element, column 30, not a length error.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateInfoTextRefusal,
    testing::Values(
        Refused{R"({"version":"1","download_url":"u","file_size":"a","size":"b"})",
                "duplicate field `size` at line 1 column 57"},
        Refused{R"({"version":"1","download_size":"a","download_url":"u","size":"b"})",
                "duplicate field `size` at line 1 column 61"},
        Refused{R"({"version":"1","version":"2","download_url":"u"})", "duplicate field `version` at line 1 column 25"},
        Refused{R"({"download_url":"u"})", "missing field `version` at line 1 column 20"},
        Refused{"{}", "missing field `version` at line 1 column 2"},
        Refused{R"({"version":"1"})", "missing field `download_url` at line 1 column 15"},
        Refused{R"({"version":"1","download_url":"u","is_force_update":null})",
                "invalid type: null, expected a boolean at line 1 column 56"},
        Refused{R"({"version":"1","download_url":"u","is_force_update":"true"})",
                "invalid type: string \"true\", expected a boolean at line 1 column 58"},
        Refused{R"({"version":"1","download_url":"u","is_force_update":1})",
                "invalid type: integer `1`, expected a boolean at line 1 column 53"},
        Refused{R"({"version":"1","download_url":"u","size":5})",
                "invalid type: integer `5`, expected a string at line 1 column 42"},
        Refused{R"({"version":5,"download_url":7})", "invalid type: integer `5`, expected a string at line 1 column 12"},
        Refused{R"({"version":"1","download_url":["u"]})",
                "invalid type: sequence, expected a string at line 1 column 31"},
        Refused{R"(["1"])", "invalid length 1, expected struct UpdateInfo with 6 elements at line 1 column 5"},
        Refused{R"(["1","u","t",false,null,null,7])", "trailing characters at line 1 column 30"},
        Refused{"5", "invalid type: integer `5`, expected struct UpdateInfo at line 1 column 1"},
        Refused{R"({"version":"1","download_url":"u","x":[1,]})", "trailing comma at line 1 column 42"}));

// Every ApiResponse field is optional, so {} gives all fields empty. Trailing CR and LF are
// allowed, and nulls mean absent. info and data each read an UpdateInfo in either form. The array
// form takes five positions: from, status, info, data, message.
TEST(ApiResponseText, ReadsTheServiceAnswer) {
  struct Case {
    std::string text;
    ApiResponse expected;
  };
  UpdateInfo a = minimal("1", "u");
  UpdateInfo b = minimal("2", "v");
  const Case cases[] = {
      {"{}", ApiResponse{}},
      {"{}\n\r\n", ApiResponse{}},
      {R"({"from":null,"status":null,"info":null,"data":null,"message":null,"other":[{}]})", ApiResponse{}},
      {R"({"status":true,"info":{"version":"1","download_url":"u"},"data":{"version":"2","download_url":"v"}})",
       ApiResponse{{}, true, a, b, {}}},
      {R"({"status":false,"from":"svc","message":"ok","data":["2","v"]})", ApiResponse{"svc", false, {}, b, "ok"}},
      {R"([null,null,null,null,null])", ApiResponse{}},
      {R"(["svc",true,["1","u"],null,"m"])", ApiResponse{"svc", true, a, {}, "m"}},
  };
  for (const Case& c : cases) {
    auto r = parse_api_response(c.text);
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
    EXPECT_EQ(*r, c.expected) << c.text;
  }
}

class ApiResponseRefusal : public testing::TestWithParam<Refused> {};
TEST_P(ApiResponseRefusal, Refuses) {
  auto r = parse_api_response(GetParam().text);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), GetParam().error);
}

// The array form needs all five elements. A nested UpdateInfo error is reported at its position in
// the outer text, as in the missing download_url at column 23.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApiResponseRefusal,
    testing::Values(
        Refused{"[]", "invalid length 0, expected struct ApiResponse with 5 elements at line 1 column 2"},
        Refused{"[null,null,null,null]", "invalid length 4, expected struct ApiResponse with 5 elements at line 1 column 21"},
        Refused{"{} x", "trailing characters at line 1 column 4"},
        Refused{"", "EOF while parsing a value at line 1 column 0"},
        Refused{R"({"status":"ok"})", "invalid type: string \"ok\", expected a boolean at line 1 column 14"},
        Refused{R"({"status":1})", "invalid type: integer `1`, expected a boolean at line 1 column 11"},
        Refused{R"({"info":{"version":"1","download_url":"u","size":5}})",
                "invalid type: integer `5`, expected a string at line 1 column 50"},
        Refused{R"({"data":{"version":"1"}})", "missing field `download_url` at line 1 column 23"},
        Refused{R"({"info":5})", "invalid type: integer `5`, expected struct UpdateInfo at line 1 column 9"},
        Refused{R"({"from":"a","from":"b"})", "duplicate field `from` at line 1 column 19"},
        Refused{"\"x\"", "invalid type: string \"x\", expected struct ApiResponse at line 1 column 3"}));

// The prefix {"x": is 5 characters, so the 127th '[' is at column 5 + 127 = 132. That bracket is
// the 128th level counting the outer object.
TEST(ApiResponseText, NestingIsLimitedTo127Levels) {
  auto text = [](int arrays) {
    return R"({"x":)" + std::string(arrays, '[') + std::string(arrays, ']') + "}";
  };
  EXPECT_TRUE(parse_api_response(text(126)).ok());
  auto deep = parse_api_response(text(127));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error(), "recursion limit exceeded at line 1 column 132");
}

// The exact i32 bounds are accepted. Object keys may come in any order, and an unknown nested key
// is skipped.
TEST(WindowPosText, ReadsAndWrites) {
  struct Case {
    const char* text;
    WindowPos pos;
  } cases[] = {
      {R"({"x":-50,"y":20})", {-50, 20}},
      {R"([-50,20])", {-50, 20}},
      {R"( {"y":20,"z":{"a":[]},"x":-50} )", {-50, 20}},
      {R"({"x":-2147483648,"y":2147483647})", {INT32_MIN, INT32_MAX}},
  };
  for (const Case& c : cases) {
    auto p = parse_window_pos(c.text);
    ASSERT_TRUE(p.ok()) << c.text << ": " << p.error();
    EXPECT_EQ(*p, c.pos) << c.text;
  }
  std::string out;
  // Writing uses the object form with x before y, whichever form was read.
  write_json(out, WindowPos{-50, 20});
  EXPECT_EQ(out, R"({"x":-50,"y":20})");
}

class WindowPosRefusal : public testing::TestWithParam<Refused> {};
TEST_P(WindowPosRefusal, Refuses) {
  auto p = parse_window_pos(GetParam().text);
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowPosRefusal,
    testing::Values(
        Refused{R"({"x":2147483648,"y":0})", "invalid value: integer `2147483648`, expected i32 at line 1 column 15"},
        Refused{R"({"x":-2147483649,"y":0})", "invalid value: integer `-2147483649`, expected i32 at line 1 column 16"},
        Refused{R"({"x":100.0,"y":0})", "invalid type: floating point `100.0`, expected i32 at line 1 column 10"},
        Refused{R"({"x":"1","y":0})", "invalid type: string \"1\", expected i32 at line 1 column 8"},
        Refused{R"({"y":20})", "missing field `x` at line 1 column 8"},
        Refused{R"({"x":1,"x":2,"y":3})", "duplicate field `x` at line 1 column 11"},
        Refused{"", "EOF while parsing a value at line 1 column 0"},
        Refused{"{\"x\":1,\n\"y\":2", "EOF while parsing an object at line 2 column 5"},
        Refused{"[1]", "invalid length 1, expected struct WindowPos with 2 elements at line 1 column 3"},
        Refused{"[1,2,3]", "trailing characters at line 1 column 6"},
        Refused{"true", "invalid type: boolean `true`, expected struct WindowPos at line 1 column 4"}));

// A parse failure fails the current test through EXPECT_TRUE but still returns an empty Value, so
// the caller goes on and reports its own check.
json::Value value_of(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? std::move(*v) : json::Value();
}

TEST(UpdateInfoValue, ReadsObjectsAndArrays) {
  auto u = update_info_from_value(value_of(R"({"version":"1","download_url":"u","download_size":"2 MB"})"));
  ASSERT_TRUE(u.ok()) << u.error();
  UpdateInfo expected = minimal("1", "u");
  expected.size = "2 MB";
  EXPECT_EQ(*u, expected);
  auto a = update_info_from_value(value_of(R"(["1","u"])"));
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_EQ(*a, minimal("1", "u"));
  // The parsed arguments keep one value per key: the last.
  auto twice = update_info_from_value(value_of(R"({"version":"1","version":"2","download_url":"u"})"));
  ASSERT_TRUE(twice.ok()) << twice.error();
  EXPECT_EQ(twice->version, "2");
}

TEST(UpdateInfoValue, RefusesWithoutPosition) {
  // These errors match the text reader's but carry no position.
  const Refused cases[] = {
      // Keys are met in ascending byte order: download_url before version.
      {R"({"version":5,"download_url":7})", "invalid type: integer `7`, expected a string"},
      {R"({"version":"1","download_url":"u","size":"a","download_size":"b"})", "duplicate field `size`"},
      {R"({"download_url":"u"})", "missing field `version`"},
      {"{}", "missing field `version`"},
      {R"({"version":"1","download_url":"u","is_force_update":"yes"})",
       "invalid type: string \"yes\", expected a boolean"},
      {R"({"version":"1","download_url":"u","size":1.5})", "invalid type: floating point `1.5`, expected a string"},
      {R"(["1"])", "invalid length 1, expected struct UpdateInfo with 6 elements"},
      {R"(["1","u","t",false,null,null,7])", "invalid length 7, expected fewer elements in array"},
      {"5", "invalid type: integer `5`, expected struct UpdateInfo"},
      {R"("x")", "invalid type: string \"x\", expected struct UpdateInfo"},
  };
  for (const Refused& c : cases) {
    auto u = update_info_from_value(value_of(c.text));
    ASSERT_FALSE(u.ok()) << c.text;
    EXPECT_EQ(u.error(), c.error) << c.text;
  }
}

// read_update_arg reads the "update" key of an argument object. A missing key or null gives an
// empty optional, and other keys are ignored.
TEST(UpdateInfoValue, UpdateArgument) {
  auto none = read_update_arg(value_of("{}"));
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
  auto null = read_update_arg(value_of(R"({"update":null})"));
  ASSERT_TRUE(null.ok());
  EXPECT_FALSE(null->has_value());
  auto some = read_update_arg(value_of(R"({"update":["1","u"],"other":1})"));
  ASSERT_TRUE(some.ok()) << some.error();
  EXPECT_EQ(*some, std::optional<UpdateInfo>(minimal("1", "u")));
  // An invalid UpdateInfo under "update" passes the value reader's error through unchanged, with
  // no position.
  auto bad = read_update_arg(value_of(R"({"update":["1"]})"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "invalid length 1, expected struct UpdateInfo with 6 elements");
}

}  // namespace
}  // namespace quillet::records

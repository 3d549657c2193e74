/*
 * Checks the pull-style Reader. Each call returns false once the text does not match. The first
 * failure is kept as the error message, and finish() confirms that nothing but the finished value
 * remains.
 */
#include "json/reader.h"

#include <gtest/gtest.h>

namespace quillet::json {
namespace {

// A string without escapes comes back as a view into the input text, so no copy is made. A string
// with escapes is decoded into the caller's scratch buffer, which the next decode overwrites.
TEST(JsonReader, PlainStringsAreViewsIntoTheText) {
  std::string text = R"({"data":")" + std::string(100000, 'A') + R"(","esc":"a\nb"})";
  Reader r(text);
  std::string scratch;
  std::string_view key, data, esc;
  ASSERT_TRUE(r.begin_object());
  ASSERT_TRUE(r.next_member(key, scratch));
  EXPECT_EQ(key, "data");
  ASSERT_TRUE(r.read_string(data, scratch));
  EXPECT_EQ(data.size(), 100000u);
  EXPECT_GE(data.data(), text.data());
  EXPECT_LT(data.data(), text.data() + text.size());
  ASSERT_TRUE(r.next_member(key, scratch));
  ASSERT_TRUE(r.read_string(esc, scratch));
  EXPECT_EQ(esc, "a\nb");
  EXPECT_EQ(esc.data(), scratch.data());  // decoded into the caller's scratch
  // next_member() returns false at the closing brace without setting a failure.
  EXPECT_FALSE(r.next_member(key, scratch));
  EXPECT_FALSE(r.failed());
  EXPECT_TRUE(r.finish());
}

// Once the reader has failed, later fail() calls return false and leave the message of the first
// refusal.
TEST(JsonReader, FirstRefusalIsKept) {
  Reader r("[1, x]");
  ASSERT_TRUE(r.begin_array());
  ASSERT_TRUE(r.next_element());
  EXPECT_TRUE(r.skip_value());
  ASSERT_TRUE(r.next_element());
  EXPECT_FALSE(r.skip_value());
  EXPECT_FALSE(r.fail("another"));
  EXPECT_EQ(r.error_message(), "expected value at line 1 column 5");
}

TEST(JsonReader, CallerRefusalsPointAtTheLastByteRead) {
  Reader r("{\"a\":\n 12}");
  std::string scratch;
  std::string_view key;
  ASSERT_TRUE(r.begin_object());
  ASSERT_TRUE(r.next_member(key, scratch));
  Number n;
  ASSERT_TRUE(r.read_number(n));
  r.fail("invalid type");
  EXPECT_EQ(r.error_message(), "invalid type at line 2 column 3");
}

}  // namespace
}  // namespace quillet::json

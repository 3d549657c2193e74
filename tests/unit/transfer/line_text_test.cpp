#include "transfer/wire/line_text.h"

#include <gtest/gtest.h>

#include <string>

namespace quillet::transfer::tcp {
namespace {

TEST(Utf8Validation, AcceptsAndRefuses) {
  struct Case {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"{\"type\":\"ping\"}\n", true},
      {std::string(1000, 'A') + "\xD0\x9F\xD1\x80\xD0\xB8", true},  // long ASCII run, then Cyrillic
      {"\xF0\x9F\x98\x80", true},                                     // emoji
      {"\xEF\xBF\xBD", true},                                         // U+FFFD
      {"\xFF", false},
      {"abc\x80", false},                 // lone continuation byte
      {"\xC0\xAF", false},                // overlong '/'
      {"\xE0\x80\xAF", false},            // overlong
      {"\xED\xA0\x80", false},            // surrogate half
      {"\xF4\x90\x80\x80", false},        // above U+10FFFF
      {"\xE2\x82", false},                // truncated at the end
      {std::string(9, 'x') + "\xE2\x82" + std::string(9, 'y'), false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

TEST(UnicodeTrim, RemovesEveryWhiteSpaceCharacterAtBothEnds) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"{\"type\":\"ping\"}\r\n", "{\"type\":\"ping\"}"},
      {" \t\x0B\x0C{}\r", "{}"},
      {"\xC2\xA0{}\xE3\x80\x80", "{}"},                 // no-break space, ideographic space
      {"\xE2\x80\x83{ }\xE2\x80\xA8\xC2\x85", "{ }"},    // em space; line separator, NEL
      {"\xE1\x9A\x80x\xE2\x80\xAF", "x"},                // ogham space mark, narrow nbsp
      {" \r\n\t ", ""},
      {"\xE2\x80\x8B{}", "\xE2\x80\x8B{}"},              // zero width space is no white space
      {"a b", "a b"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode_whitespace(c.in), c.out);
}

TEST(Utf8Prefix, NeverCutsACharacter) {
  std::string ascii(200, 'a');
  EXPECT_EQ(utf8_prefix(ascii, 120).size(), 120u);
  EXPECT_EQ(utf8_prefix("short", 120), "short");

  // 119 ASCII bytes then a 2-byte character: the cut at 120 would split it.
  std::string split = std::string(119, 'a') + "\xD0\x9F" + "tail";
  EXPECT_EQ(utf8_prefix(split, 120), std::string(119, 'a'));
  // 118 ASCII bytes then a 2-byte character: it fits exactly.
  std::string fits = std::string(118, 'a') + "\xD0\x9F" + "tail";
  EXPECT_EQ(utf8_prefix(fits, 120), std::string(118, 'a') + "\xD0\x9F");
  // A 4-byte character across the cut.
  std::string emoji = std::string(118, 'a') + "\xF0\x9F\x98\x80";
  auto p = utf8_prefix(emoji, 120);
  EXPECT_EQ(p, std::string(118, 'a'));
  EXPECT_TRUE(is_valid_utf8(p));
}

}  // namespace
}  // namespace quillet::transfer::tcp

#include "discovery/unicode_text.h"

#include <gtest/gtest.h>

namespace quillet::discovery {
namespace {

TEST(UnicodeText, TrimRemovesUnicodeWhiteSpaceOnlyAtTheEnds) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  Office PC \t\n", "Office PC"},
      {"\u00a0\u2003\u3000Desk\u2028", "Desk"},  // no-break, em and ideographic spaces, line separator
      {"\u200bDesk", "\u200bDesk"},              // zero-width space is not white space
      {"   ", ""},
      {"", ""},
      {"a b", "a b"},
  };
  for (const Case& c : cases) EXPECT_EQ(trim_unicode_whitespace(c.in), c.out) << c.in;
}

TEST(UnicodeText, LowerCaseIsTheFullMapping) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Office-PC", "office-pc"},
      {"ÉQUIPE", "équipe"},
      {"ΣΊΣΥΦΟΣ", "σίσυφος"},    // final sigma by context
      {"İstanbul", "i̇stanbul"},  // dotted capital I maps to two code points in the root locale
      {"iPadOS", "ipados"},
  };
  for (const Case& c : cases) EXPECT_EQ(to_lower_full(c.in), c.out) << c.in;
}

TEST(UnicodeText, Utf8Validity) {
  EXPECT_TRUE(is_valid_utf8("Équipe ✓"));
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_FALSE(is_valid_utf8("\xff"));
  EXPECT_FALSE(is_valid_utf8("abc\xc3"));          // cut short
  EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));         // overlong
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));     // a surrogate
}

}  // namespace
}  // namespace quillet::discovery
